// The records of transfers on the disk: a record told is forgotten with its folder synced,
// so that a power cut after it does not bring the record back to be told again.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "TemporarySandbox.h"
#include "TransferRecords.h"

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
        if (!error) synced().push_back(path);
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

    bool includes(const fs::path& path) const {
        for (const fs::path& seen : synced())
            if (fs::equivalent(seen, path)) return true;
        return false;
    }
};

const Bytes kSerialNumber = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};

}  // namespace

// A told record is removed, whether it becomes the person's spare or, with a spare already
// there, goes, and the folder is synced before the removal returns.
TEST(TransferRecordsTest, AToldRecordIsRemovedWithItsFolderSynced) {
    TemporarySandbox sandbox;
    const auto key = TransferRecords::keyOf(kSerialNumber);
    ASSERT_TRUE(key);
    for (const bool spareThere : {false, true}) {
        SCOPED_TRACE(spareThere ? "a spare there" : "no spare");
        ASSERT_TRUE(TransferRecords::write(*key, R"({"kind":"fetch"})"));
        if (spareThere) TransferRecords::keepSpare(*key);
        {
            const SyncsSeen syncs;
            TransferRecords::remove(*key);
            EXPECT_TRUE(syncs.includes(TransferRecords::folder()))
                << "the removal was not synced with its folder";
        }
        EXPECT_FALSE(TransferRecords::exists(*key));
        EXPECT_TRUE(fs::exists(TransferRecords::folder() / ("spare-transfer-" + *key)));
    }
}
