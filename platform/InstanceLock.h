#pragma once

#include <filesystem>

// The one run of the application on a sandbox. Two runs on the same data would each keep
// the stores open and their own copy of the counters in memory, so a start holds an
// exclusive lock (flock) on a file in the sandbox for its whole life; the system drops it
// when the process ends, however it ends. A start that finds the lock held hands its link
// to the running one or stops; it never runs beside it.
class InstanceLock {
  public:
    enum class Result {
        // This process holds the lock until the object goes.
        Acquired,
        // Another process (or another open of the file) holds it.
        HeldElsewhere,
        // The lock file could not be opened or locked for another reason.
        Failed,
    };

    // The lock file of the sandbox in use ("instance.lock" in its tmp folder).
    static std::filesystem::path defaultPath();

    InstanceLock() = default;
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Tries once, without waiting, to take the lock on `path` (made 0600 when missing).
    // Acquired also when this object already holds it.
    Result tryAcquire(const std::filesystem::path& path = defaultPath());
    bool held() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};
