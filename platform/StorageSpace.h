#pragma once

#include <cstdint>
#include <optional>

// Whether the file system that holds the sandbox has run out of room. A write that failed
// does not say why in every layer (a keychain answers an I/O status, a store a failed
// commit): asked after such a failure, this tells the person's full disk apart from other
// faults, so that they can be told to make room. Safe from any thread.
class StorageSpace {
  public:
    // Below this much room for this process's writes the sandbox's file system counts as
    // full: the stores' journals need some room beside the data they write.
    static constexpr std::uint64_t kFullBelowBytes = 1024 * 1024;

    // Whether the file system of the sandbox's root has less than kFullBelowBytes free for
    // an unprivileged writer. False when the file system cannot be asked.
    static bool isFull();

    // What isFull() answers from now on, in place of the file system; none asks the file
    // system again. For tests, which cannot fill a disk.
    static void setFullForTesting(std::optional<bool> full);
};
