#include "StorageSpace.h"

#include <sys/statvfs.h>

#include <atomic>

#include "SandboxFolders.h"

namespace {

// -1: ask the file system; 0 or 1: the answer a test set.
std::atomic<int> forcedAnswer{-1};

}  // namespace

bool StorageSpace::isFull() {
    const int forced = forcedAnswer.load();
    if (forced >= 0) return forced == 1;
    struct statvfs info {};
    if (::statvfs(SandboxFolders::root().c_str(), &info) != 0) return false;
    const std::uint64_t available =
        static_cast<std::uint64_t>(info.f_bavail) * static_cast<std::uint64_t>(info.f_frsize);
    return available < kFullBelowBytes;
}

void StorageSpace::setFullForTesting(std::optional<bool> full) {
    forcedAnswer.store(full ? (*full ? 1 : 0) : -1);
}
