// Records kept on the disk until what they are about is told (the approvals whose outcome is
// not known, several a person; a transfer's, one a person): each carries its person and item
// and is believed only under its own name, read only as a small regular file, kept on a disk
// out of inodes through the person's spare, never read or written through a symlink below
// Library, durable with no more syncs than that needs, and gone with its person and at the
// start with the temporaries of writes cut short.

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "EventWait.h"
#include "FileIO.h"
#include "KeptRecords.h"
#include "NewFilesRefused.h"
#include "TemporarySandbox.h"

namespace fs = std::filesystem;

namespace {

// The paths this program synced while recording is on: its own fsync stands in front of the
// C library's.
bool recordingSyncs = false;
std::vector<fs::path>& synced() {
    static std::vector<fs::path> paths;
    return paths;
}

}  // namespace

extern "C" int fsync(int fd) {
    static const auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
    if (recordingSyncs) {
        std::error_code error;
        const fs::path path = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), error);
        synced().push_back(error ? fs::path("(unknown)") : path);
    }
    return real(fd);
}

namespace {

// Records the paths synced for one scope.
class SyncsSeen {
  public:
    SyncsSeen() {
        synced().clear();
        recordingSyncs = true;
    }
    ~SyncsSeen() { recordingSyncs = false; }
    SyncsSeen(const SyncsSeen&) = delete;
    SyncsSeen& operator=(const SyncsSeen&) = delete;

    const std::vector<fs::path>& paths() const { return synced(); }
    std::size_t of(const fs::path& path) const {
        return static_cast<std::size_t>(
            std::count_if(synced().begin(), synced().end(), [&](const fs::path& seen) {
                std::error_code ignored;
                return fs::equivalent(seen, path, ignored);
            }));
    }
};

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

// How many things stand set aside from `name` in `folder`, beside it under names of their own.
std::size_t setAsideFrom(const fs::path& folder, const std::string& name) {
    const auto names = namesIn(folder);
    return static_cast<std::size_t>(std::count_if(names.begin(), names.end(), [&](const auto& n) {
        return n.starts_with(name + ".broken-");
    }));
}

std::set<std::string> itemsOf(const KeptRecords& records, const std::string& person) {
    const auto items = records.itemsOf(person);
    return {items.begin(), items.end()};
}

std::string textOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeText(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Both kinds: several records a person, and one.
struct Kind {
    const char* what;
    const KeptRecords& records;
    // A record's item among a person's; the empty one for the kind of one a person.
    std::string item;
    // The names of a person's record and spare, as the files stand in the folder.
    std::string prefix;
    std::string recordName(const std::string& person) const {
        return prefix + person + (item.empty() ? "" : "." + item) + ".json";
    }
    std::string spareName(const std::string& person) const { return "spare-" + prefix + person; }
};

std::vector<Kind> bothKinds() {
    return {{"an approval's", KeptRecords::approvalOutcomes(), KeptRecords::itemKeyOf("2CC-0001"),
             "outcome-"},
            {"a transfer's", KeptRecords::transfers(), "", "transfer-"}};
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
    ASSERT_TRUE(records.write(second, one, "{}"));
    EXPECT_EQ(records.read(first, one), "{\"a\":1}");
    EXPECT_EQ(records.read(second, one), "{}");
    EXPECT_EQ(itemsOf(records, first), (std::set<std::string>{one, two}));
    EXPECT_EQ(records.records().size(), 3u);
    for (const std::string& name : namesIn(records.folder()))
        EXPECT_EQ(name.find("2CC-"), std::string::npos) << name;

    records.remove(first, one);
    EXPECT_FALSE(records.read(first, one));
    EXPECT_EQ(itemsOf(records, first), std::set<std::string>{two});

    records.removeFor(kFirst);
    EXPECT_TRUE(records.itemsOf(first).empty());
    EXPECT_EQ(records.read(second, one), "{}");
    for (const std::string& name : namesIn(records.folder()))
        EXPECT_EQ(name.find(first), std::string::npos) << name;
}

// A record carries its person and item: one moved or copied to another person's name, or to
// another item's, is not believed, and is set aside (kept for a look, out of the way of that
// person's next record); one an earlier version wrote, which carried neither, is read as its
// name says, as that version read it.
TEST(KeptRecordsTest, ARecordIsBelievedOnlyUnderItsOwnName) {
    TemporarySandbox sandbox;
    const KeptRecords& records = KeptRecords::approvalOutcomes();
    const std::string first = *KeptRecords::personKeyOf(kFirst);
    const std::string second = *KeptRecords::personKeyOf(kSecond);
    const std::string one = KeptRecords::itemKeyOf("2CC-0001");
    const std::string two = KeptRecords::itemKeyOf("2CC-0002");
    const auto pathOf = [&](const std::string& person, const std::string& item) {
        return records.folder() / ("outcome-" + person + "." + item + ".json");
    };
    ASSERT_TRUE(records.write(first, one, R"({"request":"2CC-0001"})"));
    const std::string written = textOf(pathOf(first, one));
    EXPECT_NE(written.find(first), std::string::npos) << "the record does not carry its person";

    const struct {
        const char* what;
        std::string person;
        std::string item;
        std::string text;
        bool believed;
    } placed[] = {
        {"copied to another person's name", second, one, written, false},
        {"copied to another item's name", first, two, written, false},
        {"carrying a person in another form", second, two,
         R"({"kept":{"person":")" + second + R"("},"request":"2CC-0002"})", false},
        {"of an earlier version, carrying neither", second, two, R"({"request":"2CC-0002"})", true},
    };
    for (const auto& record : placed) {
        SCOPED_TRACE(record.what);
        const fs::path path = pathOf(record.person, record.item);
        writeText(path, record.text);
        const std::size_t asideBefore = setAsideFrom(records.folder(), path.filename().string());
        const auto read = records.read(record.person, record.item);
        if (record.believed) {
            EXPECT_EQ(read, record.text);
            continue;
        }
        EXPECT_FALSE(read);
        EXPECT_FALSE(fs::exists(path));
        EXPECT_EQ(setAsideFrom(records.folder(), path.filename().string()), asideBefore + 1);
    }
    EXPECT_EQ(records.read(first, one), R"({"request":"2CC-0001"})");
}

// The limit is the record's size on the disk, 64 KiB as the README promises: a record file
// of exactly 65536 bytes is read, one a byte larger is not (and is set aside), and a text
// that would make a record larger than that is not written.
TEST(KeptRecordsTest, ARecordIsReadUpTo64KiBAndNoFurther) {
    TemporarySandbox sandbox;
    for (const Kind& kind : bothKinds()) {
        SCOPED_TRACE(kind.what);
        const std::string person = *KeptRecords::personKeyOf(kFirst);
        ASSERT_TRUE(kind.records.write(person, kind.item, "{}"));
        const fs::path path = kind.records.folder() / kind.recordName(person);
        std::string record = textOf(path);
        ASSERT_EQ(record.back(), '}');
        record.insert(record.size() - 1, 65536 - record.size(), ' ');
        writeText(path, record);
        ASSERT_EQ(fs::file_size(path), 65536u);
        EXPECT_TRUE(kind.records.read(person, kind.item)) << "a record of 64 KiB was not read";
        record.insert(record.size() - 1, " ");
        writeText(path, record);
        EXPECT_FALSE(kind.records.read(person, kind.item));
        EXPECT_EQ(setAsideFrom(kind.records.folder(), kind.recordName(person)), 1u);

        PlatformError error;
        EXPECT_FALSE(kind.records.write(person, kind.item,
                                        "{\"pad\":\"" + std::string(65536, ' ') + "\"}", &error));
        EXPECT_EQ(error.code, EFBIG);
    }
}

// Only a regular file at a record's name is read, never what a symlink there points to, and
// a FIFO there does not hold the start waiting for a writer: either is set aside.
TEST(KeptRecordsTest, OnlyARegularFileIsReadAndAFifoHoldsNothing) {
    TemporarySandbox sandbox;
    const std::string person = *KeptRecords::personKeyOf(kFirst);
    const fs::path elsewhere = sandbox.root() / "elsewhere.json";
    writeText(elsewhere, "{\"theirs\":true}");
    for (const Kind& kind : bothKinds()) {
        SCOPED_TRACE(kind.what);
        ASSERT_TRUE(kind.records.write(person, kind.item, "{}"));
        const fs::path path = kind.records.folder() / kind.recordName(person);

        fs::remove(path);
        fs::create_symlink(elsewhere, path);
        EXPECT_FALSE(kind.records.read(person, kind.item));
        EXPECT_FALSE(fs::exists(fs::symlink_status(path)));

        fs::remove(path);
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        // Read beside the test, so that a read that waits for a writer fails the test instead
        // of holding it: a writer then comes and goes, which ends the wait.
        auto read =
            std::async(std::launch::async, [&] { return kind.records.read(person, kind.item); });
        const bool waited = read.wait_for(kEventBound) == std::future_status::timeout;
        if (waited) {
            const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) ::close(writer);
        }
        EXPECT_FALSE(waited) << "the read of a FIFO at a record's name waited for a writer";
        EXPECT_FALSE(read.get());
        EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
        EXPECT_EQ(setAsideFrom(kind.records.folder(), kind.recordName(person)), 2u);
    }
    EXPECT_EQ(textOf(elsewhere), "{\"theirs\":true}");
}

// Something other than what belongs at a record's name, its spare's or the folder's (a
// folder, a FIFO, a file where the folder belongs, a symlink to a folder elsewhere) is set
// aside and the record is written where it belongs: nothing is lost at the next read, and
// nothing is read, written or removed through a symlink, also by the start's tidying.
TEST(KeptRecordsTest, SomethingInTheWayIsSetAsideAndNoLinkIsFollowed) {
    TemporarySandbox sandbox;
    const std::string person = *KeptRecords::personKeyOf(kFirst);
    const fs::path elsewhere = sandbox.root() / "elsewhere";
    for (const Kind& kind : bothKinds()) {
        SCOPED_TRACE(kind.what);
        const fs::path folder = kind.records.folder();
        const fs::path record = folder / kind.recordName(person);
        const fs::path spare = folder / kind.spareName(person);
        const struct {
            const char* what;
            std::function<fs::path()> place;
        } inTheWay[] = {
            {"a folder at the record's name",
             [&] {
                 fs::create_directories(record / "in-the-way");
                 return record;
             }},
            {"a FIFO at the record's name",
             [&] {
                 EXPECT_EQ(::mkfifo(record.c_str(), 0600), 0);
                 return record;
             }},
            {"a FIFO at the spare's name",
             [&] {
                 EXPECT_EQ(::mkfifo(spare.c_str(), 0600), 0);
                 return spare;
             }},
            {"a folder at the spare's name",
             [&] {
                 fs::create_directories(spare);
                 return spare;
             }},
            {"a symlink at the spare's name",
             [&] {
                 fs::create_symlink(elsewhere / "target", spare);
                 return spare;
             }},
            {"a file at the folder's name",
             [&] {
                 fs::remove_all(folder);
                 writeText(folder, "not a folder");
                 return folder;
             }},
            {"a symlink to a folder elsewhere at the folder's name",
             [&] {
                 fs::remove_all(folder);
                 fs::create_directory_symlink(elsewhere, folder);
                 return folder;
             }},
        };
        for (const auto& thing : inTheWay) {
            SCOPED_TRACE(thing.what);
            fs::remove_all(elsewhere);
            fs::create_directories(elsewhere);
            // What a symlinked folder would show: a gone person's record, a temporary.
            writeText(elsewhere / kind.recordName(*KeptRecords::personKeyOf(kSecond)), "{}");
            writeText(elsewhere / ("." + kind.recordName(person) + ".Ab12Cd"), "{");
            fs::create_directories(folder);
            std::error_code ignored;
            fs::remove(record, ignored);
            fs::remove(spare, ignored);
            const fs::path place = thing.place();
            const std::size_t asideBefore =
                setAsideFrom(place.parent_path(), place.filename().string());

            // The start's tidying and a read leave a folder elsewhere as it was.
            kind.records.keepOnlyFor({kFirst});
            EXPECT_FALSE(kind.records.read(person, kind.item));
            EXPECT_TRUE(kind.records.records().empty());
            EXPECT_EQ(namesIn(elsewhere).size(), 2u) << "the tidying went through a symlink";

            ASSERT_TRUE(kind.records.write(person, kind.item, "{\"kept\":1}"));
            EXPECT_EQ(kind.records.read(person, kind.item), "{\"kept\":1}");
            EXPECT_EQ(setAsideFrom(place.parent_path(), place.filename().string()),
                      asideBefore + 1);
            EXPECT_TRUE(fs::is_directory(fs::symlink_status(folder)));
            EXPECT_TRUE(FileIO::isRegularFile(spare)) << "no spare of its own was made";
            EXPECT_EQ(namesIn(elsewhere).size(), 2u) << "a file was written through a symlink";
        }
    }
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

// A record is durable with its data and its name synced once each, the spare made beside it
// riding on the same sync of the folder; a removal, whether the record becomes the spare or
// goes, with its folder synced once, before it returns.
TEST(KeptRecordsTest, AWriteAndARemovalAreSyncedOnceEach) {
    TemporarySandbox sandbox;
    const std::string person = *KeptRecords::personKeyOf(kFirst);
    for (const Kind& kind : bothKinds()) {
        SCOPED_TRACE(kind.what);
        const fs::path folder = kind.records.folder();
        for (const bool spareThere : {false, true}) {
            SCOPED_TRACE(spareThere ? "a spare there" : "no spare");
            ASSERT_TRUE(kind.records.write(person, kind.item, "{}"));
            std::error_code ignored;
            if (!spareThere) fs::remove(folder / kind.spareName(person), ignored);
            {
                const SyncsSeen syncs;
                ASSERT_TRUE(kind.records.write(person, kind.item, "{\"again\":1}"));
                EXPECT_EQ(syncs.of(folder), 1u) << "the folder was not synced once";
                EXPECT_EQ(syncs.paths().size(), 2u) << "the data and the name, once each";
            }
            EXPECT_TRUE(fs::exists(folder / kind.spareName(person)));
            {
                const SyncsSeen syncs;
                kind.records.remove(person, kind.item);
                EXPECT_EQ(syncs.of(folder), 1u) << "the removal was not synced with its folder";
                EXPECT_EQ(syncs.paths().size(), 1u);
            }
            EXPECT_FALSE(kind.records.read(person, kind.item));
            EXPECT_TRUE(fs::exists(folder / kind.spareName(person)));
        }
    }
}

// The start takes away the records of people no longer here (a removal killed after its
// commit), with their spares and what was set aside from their names, and what writes cut
// short left, and keeps the rest.
TEST(KeptRecordsTest, TheStartKeepsTheRecordsOfThePeopleStillHereOnly) {
    TemporarySandbox sandbox;
    const std::string here = *KeptRecords::personKeyOf(kFirst);
    const std::string gone = *KeptRecords::personKeyOf(kSecond);
    for (const Kind& kind : bothKinds()) {
        SCOPED_TRACE(kind.what);
        const fs::path folder = kind.records.folder();
        ASSERT_TRUE(kind.records.write(here, kind.item, "{}"));
        ASSERT_TRUE(kind.records.write(gone, kind.item, "{}"));
        writeText(folder / (kind.recordName(gone) + ".broken-20260101-000000"), "{}");
        writeText(folder / ("." + kind.recordName(gone) + ".Ab12Cd"), "{");
        kind.records.keepOnlyFor({kFirst});
        EXPECT_TRUE(kind.records.read(here, kind.item));
        EXPECT_EQ(namesIn(folder),
                  (std::set<std::string>{kind.recordName(here), kind.spareName(here)}));
    }
}
