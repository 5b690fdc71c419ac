#pragma once

#include <filesystem>

// For one scope no new file can be made where the session marks go (EndedSessions): a file
// stands in their folder's place, as a folder the disk no longer lets the application write
// in would refuse, also for a test run as root, whom a folder's permissions do not stop. The
// marks made before are set aside meanwhile and come back when the scope ends.
class NewFilesRefused {
  public:
    NewFilesRefused();
    ~NewFilesRefused();
    NewFilesRefused(const NewFilesRefused&) = delete;
    NewFilesRefused& operator=(const NewFilesRefused&) = delete;

  private:
    const std::filesystem::path folder_;
    const std::filesystem::path aside_;
};

// For one scope the file system makes no new file, as one out of inodes does, with blocks
// to spare or not: the application's files (FileIO) cannot be made, while those that exist
// can still be rewritten, renamed and removed. Room is made when the scope ends.
class OutOfInodes {
  public:
    OutOfInodes();
    ~OutOfInodes();
    OutOfInodes(const OutOfInodes&) = delete;
    OutOfInodes& operator=(const OutOfInodes&) = delete;
};
