/*
 * Checks where the program's folders are placed, how private they are made, and how files in them
 * are written, read, removed and cleaned up, all against the real file system. Each test first
 * makes a TemporarySandbox, and the SandboxFolders calls then resolve under its root. That root
 * and the environment variables are shared by the whole process, so a test that points them
 * elsewhere affects whatever runs after it in the same scope. Modes are compared in octal: 0700
 * for folders, 0600 for files.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>

#include "FileIO.h"
#include "SandboxFolders.h"
#include "TemporarySandbox.h"

namespace fs = std::filesystem;

namespace {

// Sets an environment variable for one scope and puts the old value back.
class ScopedEnv {
  public:
    // A null value unsets the variable for the scope. Only the pointer to the name is kept, so the
    // name must outlive this object; the string literals used here do.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        // The old value is copied before the change, since setenv and unsetenv may invalidate what
        // getenv returned. An unset variable stays nullopt, so the destructor can tell it from one
        // set to an empty string.
        if (const char* old = std::getenv(name)) old_ = old;
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    ~ScopedEnv() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

  private:
    const char* name_;
    std::optional<std::string> old_;
};

// The span borrows the string's storage. A temporary such as bytesOf("new") lasts until the end of
// the full call expression, so pass the result straight on and don't store it.
std::span<const std::uint8_t> bytesOf(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string textOf(const std::vector<std::uint8_t>& bytes) {
    return {bytes.begin(), bytes.end()};
}

}  // namespace

TEST(SandboxFoldersTest, DefaultRootFollowsTheUsersDataFolder) {
    TemporarySandbox sandbox;
    {
        ScopedEnv data("XDG_DATA_HOME", "/srv/data");
        EXPECT_EQ(SandboxFolders::defaultRoot(), fs::path("/srv/data/dazodoz-roduvov"));
    }
    ScopedEnv home("HOME", sandbox.root().c_str());
    // Unset, empty and relative values all fall back to .local/share under HOME. The cast gives
    // the list one element type; a bare nullptr beside string literals would not compile.
    for (const char* ignored : {static_cast<const char*>(nullptr), "", "relative/data"}) {
        ScopedEnv data("XDG_DATA_HOME", ignored);
        EXPECT_EQ(SandboxFolders::defaultRoot(),
                  sandbox.root() / ".local" / "share" / "dazodoz-roduvov");
    }
}

TEST(SandboxFoldersTest, WithoutAHomeFolderThereIsNoRootAndTheStartStops) {
    TemporarySandbox sandbox;
    // With this variable unset, HOME alone decides the outcome in each round.
    ScopedEnv data("XDG_DATA_HOME", nullptr);
    const std::string missing = (sandbox.root() / "no-such-home").string();
    const std::string notAFolder = (sandbox.root() / "a-file").string();
    // The temporary stream closes at the end of this statement, so the file is on disk before the
    // loop uses it as a home folder.
    std::ofstream(notAFolder) << "x";
    for (const char* home : {missing.c_str(), notAFolder.c_str(), "relative/home"}) {
        SCOPED_TRACE(home);
        ScopedEnv variable("HOME", home);
        EXPECT_EQ(SandboxFolders::defaultRoot(), std::nullopt);

        // Drops the sandbox's root, so that prepare() has to work one out from the HOME of this
        // round.
        SandboxFolders::resetRoot();
        PlatformError error;
        EXPECT_FALSE(SandboxFolders::prepare(&error));
        EXPECT_EQ(error.domain, SandboxFolders::kErrorDomain);
        // No stand-in root: asking for a folder now is a broken start, not a place in /tmp.
        EXPECT_THROW(SandboxFolders::documents(), std::runtime_error);
        SandboxFolders::setRoot(sandbox.root());
    }
    // Looking for a root must not create the missing home folder as a side effect.
    EXPECT_FALSE(fs::exists(missing));
}

TEST(SandboxFoldersTest, AFolderThatCannotBeMadePrivateStopsTheStart) {
    TemporarySandbox sandbox;
    EXPECT_TRUE(SandboxFolders::prepare());
    // The empty name stands for the root itself, which must be as private as the folders in it.
    for (const char* folder :
         {"", "Documents", "Library", "Library/Caches", "Library/Preferences", "tmp"}) {
        EXPECT_EQ(TemporarySandbox::modeOf(sandbox.root() / folder), 0700) << folder;
    }

    // Nobody, not even root, may change the mode of a process folder.
    EXPECT_FALSE(SandboxFolders::createPrivateFolder("/proc/self"));
    SandboxFolders::setRoot("/proc/self");
    PlatformError error;
    EXPECT_FALSE(SandboxFolders::prepare(&error));
    EXPECT_EQ(error.domain, SandboxFolders::kErrorDomain);
    // The message has to name the folder that stopped the start.
    EXPECT_NE(error.localizedDescription.find("/proc/self"), std::string::npos);
    SandboxFolders::setRoot(sandbox.root());
}

TEST(SandboxFoldersTest, FoldersLieUnderTheRootAndArePrivate) {
    TemporarySandbox sandbox;
    const fs::path root = sandbox.root();
    EXPECT_EQ(SandboxFolders::root(), root);
    EXPECT_EQ(SandboxFolders::home(), root);
    EXPECT_EQ(SandboxFolders::documents(), root / "Documents");
    EXPECT_EQ(SandboxFolders::library(), root / "Library");
    EXPECT_EQ(SandboxFolders::caches(), root / "Library" / "Caches");
    EXPECT_EQ(SandboxFolders::preferences(), root / "Library" / "Preferences");
    EXPECT_EQ(SandboxFolders::tmp(), root / "tmp");
    // prepare() was not called in this test, so the modes must already hold after the accessor
    // calls alone.
    for (const char* folder :
         {"Documents", "Library", "Library/Caches", "Library/Preferences", "tmp"}) {
        EXPECT_EQ(TemporarySandbox::modeOf(root / folder), 0700) << folder;
    }
}

TEST(SandboxFoldersTest, LooseFolderIsTightenedAndMissingRootIsMade) {
    TemporarySandbox sandbox;
    fs::create_directory(sandbox.root() / "Documents");
    // The mode is set explicitly because the one create_directory gives depends on the umask.
    fs::permissions(sandbox.root() / "Documents", fs::perms(0755));
    // Called for its effect on the existing folder; the returned path is not needed.
    SandboxFolders::documents();
    EXPECT_EQ(TemporarySandbox::modeOf(sandbox.root() / "Documents"), 0700);

    // Two levels are missing here, and the upper one, "a", must come out private too, not just the
    // root and its subfolders.
    SandboxFolders::setRoot(sandbox.root() / "a" / "b");
    EXPECT_EQ(SandboxFolders::tmp(), sandbox.root() / "a" / "b" / "tmp");
    EXPECT_EQ(TemporarySandbox::modeOf(sandbox.root() / "a"), 0700);
    EXPECT_EQ(TemporarySandbox::modeOf(sandbox.root() / "a" / "b" / "tmp"), 0700);
}

TEST(FileIOTest, WritesArePrivateAndReplaceTheWholeFile) {
    TemporarySandbox sandbox;
    for (const auto mode : {FileIO::WriteMode::InPlace, FileIO::WriteMode::Atomically}) {
        const fs::path file = SandboxFolders::documents() / "f.txt";
        // An older file with a looser mode and longer contents.
        ASSERT_TRUE(FileIO::writeFile(file, bytesOf("a much longer old text"), mode));
        fs::permissions(file, fs::perms(0644));

        // Three bytes over 22: a write that failed to truncate would leave "newuch longer old
        // text". The mode must also return from 0644 to 0600.
        ASSERT_TRUE(FileIO::writeFile(file, bytesOf("new"), mode));
        EXPECT_EQ(TemporarySandbox::modeOf(file), 0600);
        EXPECT_EQ(textOf(*FileIO::readFile(file)), "new");
        // An empty span leaves an existing file of zero length, which reads back as an empty
        // vector and not as a failed read.
        ASSERT_TRUE(FileIO::writeFile(file, {}, mode));
        EXPECT_EQ(FileIO::readFile(file)->size(), 0u);
        // Gives the second mode a fresh start and leaves the folder empty for the check after the
        // loop.
        ASSERT_TRUE(FileIO::removeFile(file));
    }
    // Nothing but the folder's own files: no temporary file is left behind.
    EXPECT_TRUE(fs::is_empty(SandboxFolders::documents()));
}

TEST(FileIOTest, TheNextRunRemovesWhatAWriteCutShortLeft) {
    TemporarySandbox sandbox;
    ASSERT_TRUE(SandboxFolders::prepare());
    // What a write cut short between mkstemp and the rename leaves: a key in the clear.
    const fs::path left = SandboxFolders::documents() / ".SessionKey.Ab3xZ9";
    const fs::path leftInLibrary = SandboxFolders::library() / ".keychain.sqlite3.q1W2e3";
    // Its name fits the pattern, but it is a directory, so it must survive.
    const fs::path folderLike = SandboxFolders::documents() / ".Folder.abcdef";
    // Names that only look alike, and the files themselves.
    const std::vector<fs::path> kept = {
        SandboxFolders::documents() / "SessionKey", SandboxFolders::documents() / ".SessionKey",
        SandboxFolders::documents() / ".SessionKey.ab", SandboxFolders::documents() / "a.Ab3xZ9",
        SandboxFolders::documents() / ".SessionKey.Ab3-Z9"};
    for (const auto& file : {left, leftInLibrary}) {
        ASSERT_TRUE(FileIO::writeFile(file, bytesOf("secret"), FileIO::WriteMode::InPlace));
    }
    // Each kept name misses the pattern in one way: no leading dot or suffix, no second dot, a
    // suffix of two characters, no leading dot, and a hyphen among the six characters.
    for (const auto& file : kept) {
        ASSERT_TRUE(FileIO::writeFile(file, bytesOf("kept"), FileIO::WriteMode::InPlace));
    }
    fs::create_directory(folderLike);
    // A link of that name is not followed: only a regular file of the folder's own goes.
    const fs::path outside = sandbox.root() / "outside";
    ASSERT_TRUE(FileIO::writeFile(outside, bytesOf("outside"), FileIO::WriteMode::InPlace));
    const fs::path link = SandboxFolders::documents() / ".Link.Zz9Yy8";
    fs::create_symlink(outside, link);

    SandboxFolders::removeInterruptedWrites();
    EXPECT_FALSE(fs::exists(left));
    EXPECT_FALSE(fs::exists(leftInLibrary));
    for (const auto& file : kept) EXPECT_TRUE(fs::exists(file)) << file;
    EXPECT_TRUE(fs::is_directory(folderLike));
    // is_symlink looks at the link itself, while exists would follow it to the target.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(textOf(*FileIO::readFile(outside)), "outside");
}

TEST(FileIOTest, FailuresAreReportedWithTheFileName) {
    TemporarySandbox sandbox;
    // documents() supplies the folder, so ENOENT below can only concern the file.
    const fs::path missing = SandboxFolders::documents() / "missing.bin";
    PlatformError error;
    EXPECT_FALSE(FileIO::readFile(missing, &error));
    EXPECT_EQ(error.domain, FileIO::kErrorDomain);
    EXPECT_EQ(error.code, ENOENT);
    EXPECT_NE(error.localizedDescription.find("missing.bin"), std::string::npos);

    EXPECT_FALSE(FileIO::removeFile(missing));
    const fs::path noFolder = sandbox.root() / "nowhere" / "x";
    // Neither mode creates a missing parent folder.
    for (const auto mode : {FileIO::WriteMode::InPlace, FileIO::WriteMode::Atomically}) {
        EXPECT_FALSE(FileIO::writeFile(noFolder, bytesOf("x"), mode, &error));
        EXPECT_EQ(error.code, ENOENT);
    }
}

// A folder held open takes every name as it stands in it: a symlink at a folder's or a
// file's name is neither opened, read, rewritten nor made into a file through, and a folder
// swapped for a symlink after it was opened is still the folder written in.
TEST(FileIOTest, AFolderHeldOpenFollowsNoLinkAtAName) {
    TemporarySandbox sandbox;
    const fs::path elsewhere = sandbox.root() / "elsewhere";
    fs::create_directories(elsewhere);
    const fs::path target = elsewhere / "target";
    ASSERT_TRUE(FileIO::writeFile(target, bytesOf("theirs"), FileIO::WriteMode::InPlace));
    const fs::path place = sandbox.root() / "place";
    fs::create_directories(place);
    fs::create_directory_symlink(elsewhere, place / "linked");
    fs::create_symlink(target, place / "link");

    auto folder = FileIO::Folder::open(place);
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->entryAt("linked"), FileIO::Folder::Entry::Other);
    PlatformError error;
    // The true flag lets a missing folder be made, as for "sub" below, yet an entry already there
    // as a symlink is still refused.
    EXPECT_FALSE(folder->subfolder("linked", true, &error)) << "a symlink was opened as a folder";
    // Systems differ in the code they give for a symlink where a folder is required, so either is
    // accepted.
    EXPECT_TRUE(error.code == ELOOP || error.code == ENOTDIR) << error.localizedDescription;
    EXPECT_FALSE(folder->read("link", 1024, &error));
    EXPECT_EQ(error.code, ELOOP);
    EXPECT_FALSE(folder->rewrite("link", bytesOf("ours"), &error));
    EXPECT_FALSE(folder->makeEmptyFile("link", &error));
    // Neither the refused rewrite nor the refused creation may have touched the file behind the
    // link.
    EXPECT_EQ(textOf(*FileIO::readFile(target)), "theirs");

    // The folder goes elsewhere under its name, and a symlink takes its place.
    auto sub = folder->subfolder("sub", true);
    ASSERT_TRUE(sub);
    // The open handle stays with the folder itself, now named "moved", so the write below lands
    // there and not in "elsewhere", where the path place/sub now leads.
    fs::rename(place / "sub", place / "moved");
    fs::create_directory_symlink(elsewhere, place / "sub");
    ASSERT_TRUE(sub->replace("file", bytesOf("ours")));
    ASSERT_TRUE(sub->sync());
    EXPECT_EQ(textOf(*FileIO::readFile(place / "moved" / "file")), "ours");
    EXPECT_FALSE(fs::exists(elsewhere / "file"));
}
