#include "InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "PlatformLog.h"
#include "SandboxFolders.h"

std::filesystem::path InstanceLock::defaultPath() {
    return SandboxFolders::tmp() / "instance.lock";
}

InstanceLock::~InstanceLock() {
    if (fd_ >= 0) ::close(fd_);
}

InstanceLock::Result InstanceLock::tryAcquire(const std::filesystem::path& path) {
    if (fd_ >= 0) return Result::Acquired;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        PlatformLog::write("Instance lock: cannot open " + path.string() + ": " +
                           std::strerror(errno));
        return Result::Failed;
    }
    int locked = -1;
    do {
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) return Result::HeldElsewhere;
        PlatformLog::write("Instance lock: cannot lock " + path.string() + ": " +
                           std::strerror(error));
        return Result::Failed;
    }
    fd_ = fd;
    return Result::Acquired;
}
