#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "PlatformError.h"

// Whole-file reads and writes for the small files of the sandbox. Every file written
// here gets mode 0600, also when it existed before with a looser mode. Errors carry the
// domain "FileIO", the errno value as code and a text naming the file (never its content).
class FileIO {
  public:
    static constexpr const char* kErrorDomain = "FileIO";

    enum class WriteMode {
        // Truncates and rewrites the file itself; a crash midway can leave it partly written.
        InPlace,
        // Writes a temporary file beside it, syncs it and renames it over the file, so a
        // reader sees the old or the new contents, never a mixture, also after a crash or
        // a write cut short.
        Atomically,
        // As InPlace, and then the file and its folder are synced: once it returns true, the
        // file with its contents lasts through a kill or a power cut. For a small file whose
        // old contents need not outlive a write cut short, such as an empty mark.
        Synced,
    };

    // Writes `data` as the whole file. Only a regular file is written: a symlink at `path` is
    // not followed and a FIFO does not block (written in place, either is refused; an atomic
    // write renames over it). False on failure, with `error` filled when given.
    static bool writeFile(const std::filesystem::path& path, std::span<const std::uint8_t> data,
                          WriteMode mode, PlatformError* error = nullptr);

    // The whole file, or no result when it is missing, unreadable or no regular file (a FIFO
    // is not waited on) (`error` filled when given).
    static std::optional<std::vector<std::uint8_t>> readFile(const std::filesystem::path& path,
                                                             PlatformError* error = nullptr);

    // Whether what stands at `path` itself (a symlink not followed) is a regular file.
    static bool isRegularFile(const std::filesystem::path& path);

    // Removes a file. False when it cannot be removed, including when it does not exist.
    static bool removeFile(const std::filesystem::path& path, PlatformError* error = nullptr);

    // Overwrites a regular file's contents with zeros, syncs them and removes the file, so
    // that what it held does not stay in the blocks it leaves (as far as the file system
    // writes in place). False when it is no regular file or cannot be written or removed.
    static bool overwriteAndRemove(const std::filesystem::path& path,
                                   PlatformError* error = nullptr);

    // Overwrites and removes the temporary files that atomic writes cut short (a crash, a
    // power cut) left in `folder`: regular files named ".NAME.XXXXXX". Such a file may hold
    // a secret its write was about to seal away behind the rename. Not recursive. The number
    // removed; one that cannot be removed is logged and left.
    static std::size_t removeInterruptedWrites(const std::filesystem::path& folder);

    // Syncs `folder` itself, so that the names made or removed in it last through a power
    // cut. False on failure, with `error` filled when given.
    static bool syncFolder(const std::filesystem::path& folder, PlatformError* error = nullptr);

    // Makes `folder`, the owner's only, where it is missing, and syncs the folder that holds
    // it, whose new name would otherwise be lost in a power cut with everything in it. True
    // where it stands as a folder; false, with `error` filled when given, where it cannot be
    // made (a file in its place, say) or its name not synced.
    static bool makeFolder(const std::filesystem::path& folder, PlatformError* error = nullptr);

    // Whether a new file can be made in `folder` now: one is made and removed again. False,
    // with `error` filled when given, where the folder is missing, is no folder or refuses.
    static bool folderTakesNewFiles(const std::filesystem::path& folder,
                                    PlatformError* error = nullptr);

    // Whether something exists at `path`.
    static bool fileExists(const std::filesystem::path& path);

    // Renames what is at `path` to "<name>.broken-<UTC time>" in the same folder (with
    // "-2", "-3" ... appended while that name is taken), so a file that cannot be used is
    // kept for a later rescue instead of being overwritten. The new path, or none when it
    // could not be moved (`error` filled when given).
    static std::optional<std::filesystem::path> setAside(const std::filesystem::path& path,
                                                         PlatformError* error = nullptr);

    // Renames `from` to `to`, replacing what is there, without making a new file: it works
    // on a file system out of room for new files too. False on failure, with `error` filled
    // when given.
    static bool renameFile(const std::filesystem::path& from, const std::filesystem::path& to,
                           PlatformError* error = nullptr);

    // A folder held open by its descriptor, in which every name is taken as it stands in
    // that folder: a symlink at a file's or a folder's name is never followed, so a link
    // swapped in below the folder is neither read nor written through, and a FIFO never
    // holds the caller. Names are single names in the folder, never paths. Errors are
    // filled as FileIO's, naming the file. Move-only; the descriptor closes with it.
    class Folder {
      public:
        // What stands at a name itself.
        enum class Entry { Missing, RegularFile, Folder, Other };

        // The folder at `path`, resolved as the platform resolves the sandbox's own
        // folders. None where it is missing or no folder (`error` filled when given).
        static std::optional<Folder> open(const std::filesystem::path& path,
                                          PlatformError* error = nullptr);

        Folder(Folder&& other) noexcept;
        Folder& operator=(Folder&& other) noexcept;
        Folder(const Folder&) = delete;
        Folder& operator=(const Folder&) = delete;
        ~Folder();

        const std::filesystem::path& path() const { return path_; }
        // What stands at `name` (a symlink, a FIFO or a device is Other); Missing also where
        // it cannot be looked at.
        Entry entryAt(const std::string& name) const;
        // The names in the folder, "." and ".." left out, in no particular order.
        std::vector<std::string> names() const;

        // The folder standing at `name` itself, never one a symlink there points to. Where
        // nothing stands there and `make` is true, it is made (the owner's only) and this
        // folder synced, so that its name lasts through a power cut. None otherwise, with
        // `error` filled when given: ELOOP or ENOTDIR where something else stands there.
        std::optional<Folder> subfolder(const std::string& name, bool make,
                                        PlatformError* error = nullptr) const;

        // Writes `data` into a new temporary file beside `name` (".NAME.XXXXXX", as
        // removeInterruptedWrites() knows them), syncs it and renames it over whatever file,
        // symlink or FIFO stands at `name`. The new name lasts through a power cut once the
        // folder is synced (sync()). False on failure, the temporary gone.
        bool replace(const std::string& name, std::span<const std::uint8_t> data,
                     PlatformError* error = nullptr) const;
        // Writes `data` as the whole of the regular file that stands at `name` itself and
        // syncs it; no new file is made, so this works on a file system out of inodes.
        // False on failure: ENOENT where nothing stands there, EINVAL (ENXIO for a FIFO
        // nobody reads) where something else does.
        bool rewrite(const std::string& name, std::span<const std::uint8_t> data,
                     PlatformError* error = nullptr) const;
        // Makes an empty file (mode 0600) at `name`, where nothing stands. Not synced.
        bool makeEmptyFile(const std::string& name, PlatformError* error = nullptr) const;
        // The whole of the regular file at `name` itself (a symlink is not followed, a
        // FIFO not waited on) of at most `maxSize` bytes. None otherwise: ENOENT where
        // nothing is there, ELOOP for a symlink, EINVAL for anything but a regular file,
        // EFBIG where it is larger.
        std::optional<std::vector<std::uint8_t>> read(const std::string& name,
                                                      std::uintmax_t maxSize,
                                                      PlatformError* error = nullptr) const;
        // Renames `from` to `to` in this folder, replacing anything but a folder at `to`;
        // makes no new file. Lasts once the folder is synced.
        bool rename(const std::string& from, const std::string& to,
                    PlatformError* error = nullptr) const;
        // Removes what stands at `name`, anything but a folder. Lasts once the folder is
        // synced.
        bool remove(const std::string& name, PlatformError* error = nullptr) const;
        // Renames what stands at `name` to "NAME.broken-<UTC time>" (with "-2", "-3" ...
        // while that name is taken), as FileIO::setAside does; the new name, or none.
        std::optional<std::string> setAside(const std::string& name,
                                            PlatformError* error = nullptr) const;
        // Syncs the folder itself: the names made, renamed or removed in it last.
        bool sync(PlatformError* error = nullptr) const;
        // As FileIO::removeInterruptedWrites, for the regular files in this folder, without
        // syncing the folder. The number removed.
        std::size_t removeInterruptedWrites() const;

      private:
        Folder(int fd, std::filesystem::path path);

        int fd_ = -1;
        std::filesystem::path path_;
    };

    // From now on, until called with false, no new file is made here, as on a file system
    // out of inodes: a write to a file that does not exist yet, an atomic write and the check
    // for room fail with ENOSPC, while existing files can still be rewritten in place,
    // renamed and removed. For tests, which cannot fill a disk. Safe from any thread.
    static void setNewFilesRefusedForTesting(bool refused);
};
