#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include "FileIO.h"
#include "LocalStorage.h"
#include "PlatformLog.h"
#include "TemporarySandbox.h"

namespace fs = std::filesystem;

namespace {

class LocalStorageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        PlatformLog::setSinkForTesting([this](const std::string& line) { log_.push_back(line); });
    }
    void TearDown() override { PlatformLog::setSinkForTesting(nullptr); }

    fs::path documents() const { return sandbox_.root() / "Documents"; }

    TemporarySandbox sandbox_;
    std::vector<std::string> log_;
};

}  // namespace

TEST_F(LocalStorageTest, InstanceWorksOnOneFileInDocuments) {
    const LocalStorage byDefault;
    EXPECT_EQ(byDefault.fileName(), "temp-data.qxid");
    EXPECT_EQ(byDefault.filePath(), (documents() / "temp-data.qxid").string());
    EXPECT_EQ(LocalStorage::getFilePathInDocumentDirectory("id.number"),
              (documents() / "id.number").string());

    const LocalStorage storage("phone.number");
    EXPECT_FALSE(storage.readString());
    ASSERT_TRUE(storage.writeString("Blåbærsyltetøy"));
    EXPECT_EQ(storage.readString(), "Blåbærsyltetøy");
    // On disk one byte per character.
    EXPECT_EQ(FileIO::readFile(storage.filePath())->size(), 14u);
    EXPECT_EQ(TemporarySandbox::modeOf(storage.filePath()), 0600);

    ASSERT_TRUE(storage.writeData(Bytes{0xE5}));
    EXPECT_EQ(storage.readString(), "å");
    EXPECT_EQ(storage.readData(), Bytes{0xE5});
    ASSERT_TRUE(storage.writeString(""));
    EXPECT_EQ(storage.readString(), "");
    EXPECT_TRUE(log_.empty());
}

TEST_F(LocalStorageTest, TextOutsideLatin1IsNotWritten) {
    const LocalStorage storage("resp.url");
    ASSERT_TRUE(storage.writeString("old"));
    EXPECT_FALSE(storage.writeString("secret €"));
    EXPECT_EQ(storage.readString(), "old");
    ASSERT_EQ(log_.size(), 1u);
    EXPECT_EQ(log_[0], "Cannot write to file");

    LocalStorage::storeTempString("secret ✓", "request.id");
    EXPECT_FALSE(LocalStorage::loadTempString("request.id", false));
    ASSERT_EQ(log_.size(), 2u);
    EXPECT_NE(log_[1].find("request.id"), std::string::npos);
    EXPECT_EQ(log_[1].find("secret"), std::string::npos) << "the text itself is not logged";
}

TEST_F(LocalStorageTest, TempValuesRoundTripAndLoadCanDelete) {
    LocalStorage::storeTempString("01017012345", "id.number");
    EXPECT_EQ(LocalStorage::loadTempString("id.number", false), "01017012345");
    EXPECT_EQ(LocalStorage::loadTempString("id.number", true), "01017012345");
    EXPECT_FALSE(fs::exists(documents() / "id.number"));
    EXPECT_FALSE(LocalStorage::loadTempString("id.number", true));

    const Bytes key(24, 0x5A);
    LocalStorage::storeTempData(key, "mid2.key");
    EXPECT_EQ(TemporarySandbox::modeOf(documents() / "mid2.key"), 0600);
    EXPECT_EQ(LocalStorage::loadTempData("mid2.key", true), key);
    EXPECT_FALSE(LocalStorage::loadTempData("mid2.key", false));

    // Loading a missing file with delete leaves nothing behind.
    EXPECT_FALSE(LocalStorage::loadTempData("never.written", true));
    EXPECT_FALSE(fs::exists(documents() / "never.written"));
}

TEST_F(LocalStorageTest, FixedFilesForKeysAndSessionData) {
    ASSERT_TRUE(LocalStorage::storeMid2Key(Bytes{1, 2, 3}));
    ASSERT_TRUE(LocalStorage::storeSessionData(Bytes{4}));
    EXPECT_EQ(LocalStorage::readMid2Key(), (Bytes{1, 2, 3}));
    EXPECT_EQ(LocalStorage::readSessionData(), Bytes{4});
    EXPECT_EQ(TemporarySandbox::modeOf(documents() / "mid2keyTemp.txt"), 0600);
    EXPECT_EQ(TemporarySandbox::modeOf(documents() / "sessiondataTemp.txt"), 0600);
}

namespace {

// Lets this process write no file beyond `bytes` for one scope: a write past the limit is
// cut short and then fails with EFBIG, as on a full disk, instead of raising SIGXFSZ.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = old_;
        limited.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    rlimit old_{};
    void (*oldHandler_)(int) = nullptr;
};

}  // namespace

TEST_F(LocalStorageTest, AKeyWriteCutShortIsReportedAndLeavesTheOldFile) {
    const Bytes oldKey(16, 0x11);
    const Bytes oldSession(16, 0x22);
    ASSERT_TRUE(LocalStorage::storeMid2Key(oldKey));
    ASSERT_TRUE(LocalStorage::storeSessionData(oldSession));

    bool keyStored = true;
    bool sessionStored = true;
    {
        // Nothing may print while the limit holds: results are checked after it.
        const FileSizeLimit limit(10);
        keyStored = LocalStorage::storeMid2Key(Bytes(24, 0x33));
        sessionStored = LocalStorage::storeSessionData(Bytes(24, 0x44));
    }
    EXPECT_FALSE(keyStored);
    EXPECT_FALSE(sessionStored);
    EXPECT_EQ(LocalStorage::readMid2Key(), oldKey);
    EXPECT_EQ(LocalStorage::readSessionData(), oldSession);
    ASSERT_EQ(log_.size(), 2u);
    EXPECT_NE(log_[0].find("mid2keyTemp.txt"), std::string::npos);
    // No temporary file is left behind.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(documents())) ++files;
    EXPECT_EQ(files, 2u);
}

TEST_F(LocalStorageTest, DeleteFileRemovesOnlyWhatExists) {
    LocalStorage::storeTempString("x", "DefaultStore.rstore");
    LocalStorage::deleteFile("DefaultStore.rstore");
    EXPECT_FALSE(fs::exists(documents() / "DefaultStore.rstore"));
    LocalStorage::deleteFile("DefaultStore.rstore");
    EXPECT_TRUE(log_.empty());
}
