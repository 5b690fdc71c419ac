// The marks of sessions ended on the device: counted as ended also when the disk refuses
// them, and tidied at the start when their person is gone.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "EndedSessions.h"
#include "NewFilesRefused.h"
#include "SandboxFolders.h"
#include "TemporarySandbox.h"

namespace fs = std::filesystem;

namespace {

const Bytes kFirst = {0x01, 0x02, 0x03};
const Bytes kSecond = {0x04, 0x05, 0x06};
const Bytes kGone = {0x07, 0x08, 0x09};

std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    std::error_code error;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error))
        names.insert(entry->path().filename().string());
    return names;
}

}  // namespace

// Where no file can be made, a logout's mark is refused: the session ends all the same, for
// the rest of the run and, as long as the folder refuses, in the next run too, where nothing
// tells a mark that could not be made from none. Only the service's answer in this run (the
// PIN's login) lets a session count as open again.
TEST(EndedSessionsTest, AMarkTheDiskRefusesStillEndsTheSession) {
    TemporarySandbox sandbox;
    {
        const NewFilesRefused refused;
        EXPECT_FALSE(EndedSessions::add(kFirst));
        EXPECT_TRUE(EndedSessions::contains(kFirst));
    }
    // Room again in the same run: the refused mark still counts.
    EXPECT_TRUE(EndedSessions::contains(kFirst));
    EXPECT_FALSE(EndedSessions::contains(kSecond));

    const NewFilesRefused refused;
    sandbox.resetSingletons();  // a new run, the folder still refusing
    EXPECT_TRUE(EndedSessions::contains(kFirst));
    EXPECT_TRUE(EndedSessions::contains(kSecond)) << "a mark of before cannot be checked";
    EndedSessions::remove(kSecond);
    EXPECT_FALSE(EndedSessions::contains(kSecond));
}

// A removal killed after its commit leaves the removed person's marks: the start takes them
// away, with what a kill left of a check for room, and moves the marks an earlier version
// kept in the Library folder itself into the marks' folder, for the people still here.
TEST(EndedSessionsTest, TheStartKeepsTheMarksOfThePeopleStillHereOnly) {
    TemporarySandbox sandbox;
    const fs::path folder = EndedSessions::folder();
    ASSERT_TRUE(EndedSessions::add(kFirst));
    ASSERT_TRUE(EndedSessions::add(kGone));
    ASSERT_TRUE(EndedSessions::addUnseen(kGone));
    const auto before = namesIn(folder);
    ASSERT_TRUE(EndedSessions::add(kSecond));
    for (const auto& name : namesIn(folder))
        if (!before.contains(name)) fs::rename(folder / name, SandboxFolders::library() / name);
    std::ofstream(folder / ".probe.Ab12Cd").flush();
    ASSERT_EQ(namesIn(folder).size(), 4u);

    sandbox.resetSingletons();
    EndedSessions::keepOnlyFor({kFirst, kSecond});
    EXPECT_EQ(namesIn(folder).size(), 2u);
    EXPECT_TRUE(EndedSessions::contains(kFirst));
    EXPECT_TRUE(EndedSessions::contains(kSecond));
    EXPECT_FALSE(EndedSessions::contains(kGone));
    EXPECT_FALSE(EndedSessions::takeUnseen(kGone));
    for (const auto& name : namesIn(SandboxFolders::library()))
        EXPECT_FALSE(name.starts_with("ended-session-")) << name;
}

// A logout on a disk out of inodes, where no mark can be made: the spare the open session
// keeps becomes the mark, so the session stays ended in the next run, with the disk still
// full and once room is made, until the service answers a login.
TEST(EndedSessionsTest, ALogoutOnADiskOutOfInodesStaysMarkedOnceRoomIsMade) {
    TemporarySandbox sandbox;
    EndedSessions::keepSpare(kFirst);  // the session opened by the PIN
    {
        const OutOfInodes full;
        EXPECT_TRUE(EndedSessions::add(kFirst));
        sandbox.resetSingletons();  // a start with the disk still full
        EXPECT_TRUE(EndedSessions::contains(kFirst));
    }
    sandbox.resetSingletons();  // a start once room is made
    EXPECT_TRUE(EndedSessions::contains(kFirst));
    EXPECT_FALSE(EndedSessions::contains(kSecond));
    EndedSessions::remove(kFirst);  // the service answered the next login
    EXPECT_FALSE(EndedSessions::contains(kFirst));
}
