// Records kept on the disk until what they are about is told (the approvals whose outcome is
// not known): several per person, read only as small regular files, kept on a disk out of
// inodes through the person's spare, and gone with their person and at the start with the
// temporaries of writes cut short.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "KeptRecords.h"
#include "NewFilesRefused.h"
#include "TemporarySandbox.h"

namespace fs = std::filesystem;

namespace {

const Bytes kFirst = {0x01, 0x02, 0x03};
const Bytes kSecond = {0x04, 0x05, 0x06};

std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    std::error_code error;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error))
        names.insert(entry->path().filename().string());
    return names;
}

std::set<std::string> itemsOf(const KeptRecords& records, const std::string& person) {
    const auto items = records.itemsOf(person);
    return {items.begin(), items.end()};
}

}  // namespace

// A person keeps several records, each read back as written and removed on its own; the
// records of another person are theirs alone, and a removed person's go with them, spare
// and all. No file names a person or a request in the clear.
TEST(KeptRecordsTest, APersonsRecordsAreTheirsAndGoWithThem) {
    TemporarySandbox sandbox;
    const KeptRecords& records = KeptRecords::approvalOutcomes();
    const std::string first = *KeptRecords::personKeyOf(kFirst);
    const std::string second = *KeptRecords::personKeyOf(kSecond);
    const std::string one = KeptRecords::itemKeyOf("2CC-0001");
    const std::string two = KeptRecords::itemKeyOf("2CC-0002");
    ASSERT_TRUE(records.write(first, one, "{\"a\":1}"));
    ASSERT_TRUE(records.write(first, two, "{\"b\":2}"));
    ASSERT_TRUE(records.write(second, one, "{\"c\":3}"));
    EXPECT_EQ(records.read(first, one), "{\"a\":1}");
    EXPECT_EQ(records.read(second, one), "{\"c\":3}");
    EXPECT_EQ(itemsOf(records, first), (std::set<std::string>{one, two}));
    EXPECT_EQ(records.records().size(), 3u);
    for (const std::string& name : namesIn(records.folder()))
        EXPECT_EQ(name.find("2CC-"), std::string::npos) << name;

    records.remove(first, one);
    EXPECT_FALSE(records.read(first, one));
    EXPECT_EQ(itemsOf(records, first), std::set<std::string>{two});

    records.removeFor(kFirst);
    EXPECT_TRUE(records.itemsOf(first).empty());
    EXPECT_EQ(records.read(second, one), "{\"c\":3}");
    for (const std::string& name : namesIn(records.folder()))
        EXPECT_EQ(name.find(first), std::string::npos) << name;
}

// Only what this system writes is read: a record larger than the limit, or something else
// than a regular file at a record's name (a link to a file elsewhere), is left as it is and
// not believed; a record too large to keep is refused.
TEST(KeptRecordsTest, OnlyASmallRegularFileIsARecord) {
    TemporarySandbox sandbox;
    const KeptRecords& records = KeptRecords::approvalOutcomes();
    const std::string person = *KeptRecords::personKeyOf(kFirst);
    const std::string large = KeptRecords::itemKeyOf("large");
    const std::string linked = KeptRecords::itemKeyOf("linked");
    ASSERT_TRUE(records.write(person, large, "{}"));
    ASSERT_TRUE(records.write(person, linked, "{}"));
    const auto pathOf = [&](const std::string& item) {
        for (const std::string& name : namesIn(records.folder()))
            if (name.find(item) != std::string::npos) return records.folder() / name;
        return fs::path();
    };
    {
        std::ofstream out(pathOf(large), std::ios::binary | std::ios::trunc);
        out << std::string(KeptRecords::kMaxSize + 1, ' ');
    }
    const fs::path elsewhere = sandbox.root() / "elsewhere.json";
    {
        std::ofstream out(elsewhere);
        out << "{\"theirs\":true}";
    }
    const fs::path linkPath = pathOf(linked);
    fs::remove(linkPath);
    fs::create_symlink(elsewhere, linkPath);

    EXPECT_FALSE(records.read(person, large));
    EXPECT_FALSE(records.read(person, linked));
    EXPECT_TRUE(fs::exists(pathOf(large)));
    EXPECT_FALSE(records.write(person, KeptRecords::itemKeyOf("too large"),
                               std::string(KeptRecords::kMaxSize + 1, 'x')));
}

// On a disk that makes no new file, a record is still kept: written into the person's spare,
// made while the disk took new files, and renamed; a record removed becomes the spare again.
TEST(KeptRecordsTest, ARecordIsKeptOnADiskOutOfInodesThroughTheSpare) {
    TemporarySandbox sandbox;
    const KeptRecords& records = KeptRecords::approvalOutcomes();
    const std::string person = *KeptRecords::personKeyOf(kFirst);
    records.keepSpare(person);
    {
        const OutOfInodes noInodes;
        EXPECT_TRUE(records.write(person, KeptRecords::itemKeyOf("one"), "{\"one\":1}"));
        EXPECT_FALSE(records.write(person, KeptRecords::itemKeyOf("two"), "{\"two\":2}"))
            << "one spare keeps one record";
        records.remove(person, KeptRecords::itemKeyOf("one"));
        EXPECT_TRUE(records.write(person, KeptRecords::itemKeyOf("two"), "{\"two\":2}"));
    }
    EXPECT_EQ(records.read(person, KeptRecords::itemKeyOf("two")), "{\"two\":2}");
    EXPECT_FALSE(records.read(person, KeptRecords::itemKeyOf("one")));
}

// The start takes away the records of people no longer here (a removal killed after its
// commit) and what writes cut short left, and keeps the rest.
TEST(KeptRecordsTest, TheStartKeepsTheRecordsOfThePeopleStillHereOnly) {
    TemporarySandbox sandbox;
    const KeptRecords& records = KeptRecords::approvalOutcomes();
    const std::string here = *KeptRecords::personKeyOf(kFirst);
    const std::string gone = *KeptRecords::personKeyOf(kSecond);
    ASSERT_TRUE(records.write(here, KeptRecords::itemKeyOf("kept"), "{}"));
    ASSERT_TRUE(records.write(gone, KeptRecords::itemKeyOf("gone"), "{}"));
    records.keepSpare(gone);
    {
        std::ofstream cut(records.folder() / ".outcome-cut.json.Ab12Cd");
        cut << "{";
    }
    records.keepOnlyFor({kFirst});
    EXPECT_TRUE(records.read(here, KeptRecords::itemKeyOf("kept")));
    const auto left = namesIn(records.folder());
    for (const std::string& name : left) {
        EXPECT_EQ(name.find(gone), std::string::npos) << name;
        EXPECT_FALSE(name.starts_with(".")) << name;
    }
    EXPECT_EQ(left.size(), 1u);
}
