/*
 * Reads, writes, renames and removes files through POSIX calls, turning errno into a PlatformError
 * where the caller passes one. The same work comes in two forms: functions that take a path, and
 * FileIO::Folder, whose functions work relative to an open directory descriptor. Replacing writes
 * fill a hidden temporary beside the target, sync it and rename it over the old file;
 * removeInterruptedWrites() later finds leftovers by the shape of their names. The path form syncs
 * the folder itself after such a write, whereas Folder leaves that to a call of sync(). A
 * process-wide switch lets tests make the creation of files fail.
 */
#include "FileIO.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "PlatformLog.h"

namespace fs = std::filesystem;

namespace {

// Read and write for the owner, nothing for group or others.
constexpr mode_t kFileMode = 0600;

// Shared by the whole process; atomic because writers on other threads may read it while a test
// sets it.
std::atomic<bool>& newFilesRefused() {
    static std::atomic<bool> refused{false};
    return refused;
}

// Whether a test has the file system refuse new files; errno is ENOSPC then.
bool refusesNewFile() {
    if (!newFilesRefused().load()) return false;
    // Callers treat a refusal as a descriptor of -1 and then report errno, so it has to look like
    // a failed open().
    errno = ENOSPC;
    return true;
}

// A null `error` means that the caller wants no details. The code is a parameter because close()
// or unlink() may change errno: callers that clean up first save it before doing so. The message
// names just the last part of the path.
void fail(PlatformError* error, int code, const std::string& what, const fs::path& path) {
    if (!error) return;
    error->domain = FileIO::kErrorDomain;
    error->code = code;
    error->localizedDescription =
        what + " \"" + path.filename().string() + "\": " + std::strerror(code);
}

// write() may take fewer bytes than offered, so the loop goes on from where it stopped: if 4 of 10
// bytes are taken, the next call offers the remaining 6. A call interrupted by a signal is
// repeated. Empty data succeeds without a call.
bool writeAll(int fd, std::span<const std::uint8_t> data) {
    std::size_t written = 0;
    while (written < data.size()) {
        const ssize_t n = ::write(fd, data.data() + written, data.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        written += static_cast<std::size_t>(n);
    }
    return true;
}

// Whether the open `fd` is a regular file; errno is EINVAL when it is something else.
bool isRegular(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return false;
    if (S_ISREG(info.st_mode)) return true;
    errno = EINVAL;
    return false;
}

// Truncates and refills the file under its own name, so a write cut short leaves it empty or
// partial; writeAtomically() avoids that.
bool writeInPlace(const fs::path& path, std::span<const std::uint8_t> data, bool synced,
                  PlatformError* error) {
    // The test switch concerns new files, so overwriting an existing one goes on. The refusal is
    // checked last, which leaves its errno in place for the failure report below.
    const bool refused = !FileIO::fileExists(path) && refusesNewFile();
    // Neither redirected by a symlink nor held by a FIFO without a reader; what opens is
    // checked before a byte is written.
    const int fd =
        refused
            ? -1
            : ::open(path.c_str(),
                     O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, kFileMode);
    if (fd < 0) {
        fail(error, errno, "Cannot open file", path);
        return false;
    }
    if (!isRegular(fd)) {
        const int code = errno;
        ::close(fd);
        fail(error, code, "Not a regular file", path);
        return false;
    }
    // An existing file keeps its old mode through open(); tighten it.
    if (::fchmod(fd, kFileMode) != 0 || !writeAll(fd, data) || (synced && ::fsync(fd) != 0)) {
        // Saved before close(), which may set errno itself. The steps above run in order and stop
        // at the first failure, so this is the code of the step that failed.
        const int code = errno;
        ::close(fd);
        fail(error, code, "Cannot write file", path);
        return false;
    }
    // Some file systems report a failed write as late as close(), so its result counts too.
    if (::close(fd) != 0) {
        fail(error, errno, "Cannot write file", path);
        return false;
    }
    // Syncing the file does not make its directory entry last, so a synced write syncs the folder
    // as well. A bare name such as "a.json" has an empty parent path, which stands for the current
    // folder.
    return !synced || FileIO::syncFolder(
                          path.parent_path().empty() ? fs::path(".") : path.parent_path(), error);
}

// The rename itself lasts through a crash only once the folder is synced. A failure here
// leaves the old or the new file, both whole, so it is not reported.
void syncFolderOf(const fs::path& path) {
    const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Replaces the file as a whole: whoever opens the path sees the old contents or the new, not a
// mixture. The old file stays untouched until the rename.
bool writeAtomically(const fs::path& path, std::span<const std::uint8_t> data,
                     PlatformError* error) {
    // The temporary lies in the target's own folder because rename() cannot cross file systems.
    // For "data/a.json" the pattern is "data/.a.json.XXXXXX"; mkstemp writes the real letters over
    // the X's, so `pattern` holds the actual name afterwards.
    std::string pattern =
        (path.parent_path() / ("." + path.filename().string() + ".XXXXXX")).string();
    // mkstemp creates the file with mode 0600
    const int fd = refusesNewFile() ? -1 : ::mkstemp(pattern.data());
    if (fd < 0) {
        fail(error, errno, "Cannot create temporary file for", path);
        return false;
    }
    // The data is synced before the rename. Otherwise a crash could leave the new name in place
    // with its contents not yet stored.
    const bool written = ::fchmod(fd, kFileMode) == 0 && writeAll(fd, data) && ::fsync(fd) == 0;
    const int writeErrno = errno;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
        ::unlink(pattern.c_str());
        // When the writing went well and close() failed, writeErrno holds no error of this write,
        // so EIO is reported instead.
        fail(error, written ? EIO : writeErrno, "Cannot write file", path);
        return false;
    }
    // rename() replaces an existing target in one step. If it fails, the temporary is removed and
    // the old file is still whole.
    if (::rename(pattern.c_str(), path.c_str()) != 0) {
        const int code = errno;
        ::unlink(pattern.c_str());
        fail(error, code, "Cannot replace file", path);
        return false;
    }
    syncFolderOf(path);
    return true;
}

// The current time in UTC as YYYYMMDD-HHMMSS. Two calls in the same second give the same text, so
// setAside() has to look for a free name. gmtime_r fills a local struct, which keeps this usable
// from several threads.
std::string utcTimeStamp() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm parts{};
    gmtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &parts);
    return text;
}

}  // namespace

bool FileIO::writeFile(const fs::path& path, std::span<const std::uint8_t> data, WriteMode mode,
                       PlatformError* error) {
    // Atomically goes through a temporary; the other modes write in place, and Synced also waits
    // for the file and its folder to be stored.
    return mode == WriteMode::Atomically
               ? writeAtomically(path, data, error)
               : writeInPlace(path, data, mode == WriteMode::Synced, error);
}

namespace {

// The rest of the open `fd` (closed here), at most `maxSize` bytes.
std::optional<std::vector<std::uint8_t>> readAll(int fd, const fs::path& path,
                                                 std::optional<std::uintmax_t> maxSize,
                                                 PlatformError* error) {
    if (!isRegular(fd)) {
        const int code = errno;
        ::close(fd);
        fail(error, code, "Not a regular file", path);
        return std::nullopt;
    }
    std::vector<std::uint8_t> contents;
    std::uint8_t buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            // A signal arrived before data did, which is no error; the read is simply repeated.
            if (errno == EINTR) continue;
            const int code = errno;
            ::close(fd);
            fail(error, code, "Cannot read file", path);
            return std::nullopt;
        }
        contents.insert(contents.end(), buffer, buffer + n);
        // Checked after each block and not from the file's stated size, so a file that grows
        // meanwhile is caught too. With a limit of 10000, the first 8192 bytes pass and a second
        // full block makes 16384, which fails with EFBIG. Exactly the limit is allowed, and the
        // excess held in memory is at most one block.
        if (maxSize && contents.size() > *maxSize) {
            ::close(fd);
            fail(error, EFBIG, "Too large", path);
            return std::nullopt;
        }
    }
    ::close(fd);
    return contents;
}

}  // namespace

// Follows a symlink and sets no size limit; Folder::read() refuses the one and requires the other.
std::optional<std::vector<std::uint8_t>> FileIO::readFile(const fs::path& path,
                                                          PlatformError* error) {
    // A FIFO does not hold the caller until a writer comes: it is opened and refused.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        fail(error, errno, "Cannot open file", path);
        return std::nullopt;
    }
    return readAll(fd, path, std::nullopt, error);
}

// lstat() looks at the entry itself, so a symlink to a regular file gives false, as does a missing
// path.
bool FileIO::isRegularFile(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// A missing file is a failure here, with ENOENT. A symlink is removed itself, not its target. The
// folder is not synced, so the removal may be undone by a crash.
bool FileIO::removeFile(const fs::path& path, PlatformError* error) {
    if (::unlink(path.c_str()) != 0) {
        fail(error, errno, "Cannot remove file", path);
        return false;
    }
    return true;
}

namespace {

// Overwrites the regular file open as `fd` with zeros and syncs it, then closes it. False,
// with `error` filled for `path`, where it is no regular file or cannot be overwritten.
bool overwriteAndClose(int fd, const fs::path& path, PlatformError* error) {
    struct stat info {};
    bool ok = ::fstat(fd, &info) == 0;
    // Keeps the code of the first failure, since the close() below may change errno before fail()
    // is called.
    int code = ok ? 0 : errno;
    if (ok && !S_ISREG(info.st_mode)) {
        ok = false;
        code = EINVAL;
    }
    const std::vector<std::uint8_t> zeros(64 * 1024, 0);
    // Writes from the start of the freshly opened file up to its present length, in blocks of at
    // most 65536 bytes. For 150000 bytes these are 65536, 65536 and 18928. An empty file skips the
    // loop.
    for (off_t done = 0; ok && done < info.st_size;) {
        const auto chunk = static_cast<std::size_t>(
            std::min<off_t>(info.st_size - done, static_cast<off_t>(zeros.size())));
        ok = writeAll(fd, std::span(zeros.data(), chunk));
        if (!ok) code = errno;
        done += static_cast<off_t>(chunk);
    }
    if (ok && ::fsync(fd) != 0) {
        ok = false;
        code = errno;
    }
    ::close(fd);
    if (!ok) fail(error, code, "Cannot overwrite file", path);
    return ok;
}

}  // namespace

// Fills the file with zeros before its name goes away. It is opened without O_TRUNC, since
// truncating would leave a length of zero and nothing to overwrite. If the overwriting fails, the
// file stays under its name.
bool FileIO::overwriteAndRemove(const fs::path& path, PlatformError* error) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        fail(error, errno, "Cannot open file", path);
        return false;
    }
    // The descriptor is closed by this call whether it succeeds or not, so it must not be closed
    // again here.
    if (!overwriteAndClose(fd, path, error)) return false;
    if (::unlink(path.c_str()) != 0) {
        fail(error, errno, "Cannot remove file", path);
        return false;
    }
    syncFolderOf(path);
    return true;
}

namespace {

// A name mkstemp made from writeAtomically's pattern: "." NAME "." and six letters or digits.
bool isInterruptedWriteName(const std::string& name) {
    constexpr std::size_t kSuffix = 6;
    // The shortest match has nine characters: a dot, one character of name, a dot and the
    // six-character suffix, as in ".a.Xy12Z9". This size check also keeps the index of the second
    // dot within the string.
    if (name.size() < 3 + kSuffix || name[0] != '.' || name[name.size() - kSuffix - 1] != '.') {
        return false;
    }
    return std::all_of(name.end() - kSuffix, name.end(),
                       [](unsigned char c) { return std::isalnum(c) != 0; });
}

}  // namespace

// Clears temporaries left by writes that did not reach their rename. Names are judged by shape
// alone, and a write in progress has such a temporary too, so run this while nothing is writing to
// the folder, and give lasting files no name of that shape.
std::size_t FileIO::removeInterruptedWrites(const fs::path& folder) {
    // Paths are gathered first and removed afterwards, because whether an iterator notices changes
    // to its folder is unspecified.
    std::vector<fs::path> found;
    std::error_code error;
    // The error_code forms do not throw for file system errors: a folder that is missing or cannot
    // be read ends the loop at once and gives zero.
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        std::error_code typeError;
        // is_regular_file() follows symlinks, so links need the second test to be left out.
        if (entry->is_regular_file(typeError) && !entry->is_symlink(typeError) &&
            isInterruptedWriteName(entry->path().filename().string())) {
            found.push_back(entry->path());
        }
    }
    std::size_t removed = 0;
    for (const auto& path : found) {
        PlatformError failure;
        if (overwriteAndRemove(path, &failure)) {
            ++removed;
        } else {
            // One file that cannot be removed is logged and left, and the rest are still tried.
            PlatformLog::write(failure.localizedDescription);
        }
    }
    if (removed > 0) {
        PlatformLog::write("Removed " + std::to_string(removed) +
                           " temporary file(s) of writes cut short in " + folder.string());
    }
    return removed;
}

// Makes names created, renamed or removed in the folder last through a crash; syncing a file alone
// does not cover its name.
bool FileIO::syncFolder(const fs::path& folder, PlatformError* error) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        fail(error, errno, "Cannot open folder", folder);
        return false;
    }
    if (::fsync(fd) != 0) {
        const int code = errno;
        ::close(fd);
        fail(error, code, "Cannot sync folder", folder);
        return false;
    }
    ::close(fd);
    return true;
}

// Makes one level, so the parent must exist. A folder that is already there counts as success, and
// keeps its mode.
bool FileIO::makeFolder(const fs::path& folder, PlatformError* error) {
    if (::mkdir(folder.c_str(), 0700) != 0) {
        // Saved before is_directory(), whose own system call may change errno.
        const int code = errno;
        std::error_code ignored;
        if (code == EEXIST && fs::is_directory(folder, ignored)) return true;
        fail(error, code, "Cannot make folder", folder);
        return false;
    }
    // The new folder's name is an entry in its parent, so it is the parent that gets synced.
    return syncFolder(folder.parent_path(), error);
}

// Finds out by making an empty file and removing it, which covers permissions, read-only mounts
// and the test switch alike. The answer holds for that moment; a later write can still fail.
bool FileIO::folderTakesNewFiles(const fs::path& folder, PlatformError* error) {
    // The name has the shape that isInterruptedWriteName() accepts, so a probe left by a crash is
    // cleared with the other leftovers.
    std::string pattern = (folder / ".probe.XXXXXX").string();
    const int fd = refusesNewFile() ? -1 : ::mkstemp(pattern.data());
    if (fd < 0) {
        fail(error, errno, "Cannot make a file in", folder);
        return false;
    }
    ::close(fd);
    ::unlink(pattern.c_str());
    return true;
}

// True for an entry of whatever kind, including a symlink whose target is missing. If lstat()
// fails for another reason, such as a folder that may not be searched, the answer is false too.
bool FileIO::fileExists(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// Moves a file out of the way under a new name in the same folder and returns that path, keeping
// the contents.
std::optional<fs::path> FileIO::setAside(const fs::path& path, PlatformError* error) {
    const std::string stem = path.string() + ".broken-" + utcTimeStamp();
    fs::path aside = stem;
    // rename() would silently replace an earlier file of that name, so a free one is sought first:
    // the plain stem, then the stem with "-2", "-3" and so on.
    for (int n = 2; fileExists(aside); ++n) aside = stem + "-" + std::to_string(n);
    if (::rename(path.c_str(), aside.c_str()) != 0) {
        fail(error, errno, "Cannot move aside", path);
        return std::nullopt;
    }
    return aside;
}

// Replaces an existing `to`. Both paths must be on the same file system, and neither folder is
// synced.
bool FileIO::renameFile(const fs::path& from, const fs::path& to, PlatformError* error) {
    if (::rename(from.c_str(), to.c_str()) != 0) {
        fail(error, errno, "Cannot rename", from);
        return false;
    }
    return true;
}

// Applies to the whole process until it is called again with false.
void FileIO::setNewFilesRefusedForTesting(bool refused) {
    newFilesRefused().store(refused);
}

// ---------------------------------------------------------------------------------------
// A folder held open by its descriptor.

namespace {

// Six letters or digits for a temporary's name: unique enough with O_EXCL behind them.
std::string temporarySuffix() {
    static constexpr char kLetters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // Each thread has its own generator, seeded once, so drawing needs no lock.
    static thread_local std::mt19937 draw{std::random_device{}()};
    // The bounds are inclusive. sizeof is 63, the 62 letters and digits plus the terminating zero,
    // so the last valid index is 61.
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
    std::string suffix(6, 'A');
    for (char& letter : suffix) letter = kLetters[pick(draw)];
    return suffix;
}

}  // namespace

// Takes ownership of `fd`, which the destructor closes. The path serves for messages and for the
// paths of subfolders; file access goes through the descriptor.
FileIO::Folder::Folder(int fd, fs::path path) : fd_(fd), path_(std::move(path)) {}

// The source is left with -1, so its destructor closes nothing and the descriptor has one owner.
FileIO::Folder::Folder(Folder&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

FileIO::Folder& FileIO::Folder::operator=(Folder&& other) noexcept {
    // Without this check, moving a folder onto itself would close the descriptor it goes on using.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
    }
    return *this;
}

FileIO::Folder::~Folder() {
    if (fd_ >= 0) ::close(fd_);
}

// The descriptor stays with the folder opened here even if that folder is later renamed or another
// takes its path. A symlink at `path` is followed, unlike in subfolder().
std::optional<FileIO::Folder> FileIO::Folder::open(const fs::path& path, PlatformError* error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        fail(error, errno, "Cannot open folder", path);
        return std::nullopt;
    }
    return Folder(fd, path);
}

// Does not follow symlinks: a link is Other, whatever it points to. A failed lookup gives Missing
// for whatever reason it failed.
FileIO::Folder::Entry FileIO::Folder::entryAt(const std::string& name) const {
    struct stat info {};
    if (::fstatat(fd_, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return Entry::Missing;
    if (S_ISREG(info.st_mode)) return Entry::RegularFile;
    return S_ISDIR(info.st_mode) ? Entry::Folder : Entry::Other;
}

std::vector<std::string> FileIO::Folder::names() const {
    std::vector<std::string> found;
    // A directory stream of its own, over the same folder, read from its start.
    const int fd = ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // On success the stream owns `fd`, and closedir() closes it. On failure it is still ours and
    // is closed below.
    DIR* stream = fd < 0 ? nullptr : ::fdopendir(fd);
    if (!stream) {
        if (fd >= 0) ::close(fd);
        // An unreadable folder looks the same to the caller as an empty one.
        return found;
    }
    while (const dirent* entry = ::readdir(stream)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") found.push_back(name);
    }
    ::closedir(stream);
    return found;
}

// Opens the folder `name` inside this one, first making it when it is missing and `make` is set.
// O_NOFOLLOW refuses a symlink, so the result lies directly in this folder. The returned Folder
// has its own descriptor and does not depend on this object's lifetime.
std::optional<FileIO::Folder> FileIO::Folder::subfolder(const std::string& name, bool make,
                                                        PlatformError* error) const {
    const fs::path path = path_ / name;
    const auto openIt = [&] {
        return ::openat(fd_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    };
    int fd = openIt();
    if (fd < 0 && errno == ENOENT && make) {
        if (refusesNewFile() || ::mkdirat(fd_, name.c_str(), 0700) != 0) {
            fail(error, errno, "Cannot make folder", path);
            return std::nullopt;
        }
        // Its name would otherwise be lost in a power cut with everything in it.
        if (!sync(error)) return std::nullopt;
        fd = openIt();
    }
    if (fd < 0) {
        fail(error, errno, "Cannot open folder", path);
        return std::nullopt;
    }
    return Folder(fd, path);
}

// The counterpart of writeAtomically() within the open folder. The file's data is synced but the
// rename is not: call sync() afterwards, once for several replacements if need be.
bool FileIO::Folder::replace(const std::string& name, std::span<const std::uint8_t> data,
                             PlatformError* error) const {
    const fs::path path = path_ / name;
    std::string temporary;
    int fd = -1;
    // O_EXCL makes the open fail if the name is taken, so an existing file is not reused; another
    // suffix is then tried, up to 100 times. Other errors, the test refusal included, end the loop
    // at once.
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temporary = "." + name + "." + temporarySuffix();
        fd = refusesNewFile()
                 ? -1
                 : ::openat(fd_, temporary.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        fail(error, errno, "Cannot create temporary file for", path);
        return false;
    }
    // Synced before the rename, as in writeAtomically(), so that the new name does not point to
    // contents not yet stored.
    const bool written = ::fchmod(fd, kFileMode) == 0 && writeAll(fd, data) && ::fsync(fd) == 0;
    const int writeErrno = errno;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
        ::unlinkat(fd_, temporary.c_str(), 0);
        fail(error, written ? EIO : writeErrno, "Cannot write file", path);
        return false;
    }
    // Both names are resolved against the same descriptor, so the temporary and its target stay in
    // one folder even if its path changes meanwhile.
    if (::renameat(fd_, temporary.c_str(), fd_, name.c_str()) != 0) {
        const int code = errno;
        ::unlinkat(fd_, temporary.c_str(), 0);
        fail(error, code, "Cannot replace file", path);
        return false;
    }
    return true;
}

// Writes into an existing file and does not create one: a missing name fails with ENOENT. The old
// contents go first, so a write cut short leaves the file empty or partial; use replace() where
// that matters.
bool FileIO::Folder::rewrite(const std::string& name, std::span<const std::uint8_t> data,
                             PlatformError* error) const {
    const fs::path path = path_ / name;
    const int fd = ::openat(fd_, name.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        // O_NOFOLLOW reports a symlink as ELOOP. It is turned into EINVAL, the code isRegular()
        // gives for other things that are no regular file.
        fail(error, errno == ELOOP ? EINVAL : errno, "Cannot open file", path);
        return false;
    }
    // Checked before a byte is written, and only then emptied.
    const bool ok = isRegular(fd) && ::ftruncate(fd, 0) == 0 && ::fchmod(fd, kFileMode) == 0 &&
                    writeAll(fd, data) && ::fsync(fd) == 0;
    const int code = errno;
    // close() stands first in the condition so that it runs even when a step before it failed. Its
    // own errno is reported just when those steps went well.
    if (::close(fd) != 0 || !ok) {
        fail(error, ok ? errno : code, "Cannot write file", path);
        return false;
    }
    return true;
}

// Fails with EEXIST if the name is taken, even by a symlink, so existing contents are not touched.
bool FileIO::Folder::makeEmptyFile(const std::string& name, PlatformError* error) const {
    const int fd = refusesNewFile()
                       ? -1
                       : ::openat(fd_, name.c_str(),
                                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode);
    if (fd < 0) {
        fail(error, errno, "Cannot make file", path_ / name);
        return false;
    }
    ::close(fd);
    return true;
}

// A file longer than `maxSize` fails with EFBIG, and no partial contents are returned.
std::optional<std::vector<std::uint8_t>> FileIO::Folder::read(const std::string& name,
                                                              std::uintmax_t maxSize,
                                                              PlatformError* error) const {
    // Neither a symlink followed nor a FIFO without a writer waited on.
    const int fd = ::openat(fd_, name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0) {
        fail(error, errno, "Cannot open file", path_ / name);
        return std::nullopt;
    }
    return readAll(fd, path_ / name, maxSize, error);
}

// An existing `to` is replaced. The change lasts through a crash once sync() has been called.
bool FileIO::Folder::rename(const std::string& from, const std::string& to,
                            PlatformError* error) const {
    if (::renameat(fd_, from.c_str(), fd_, to.c_str()) != 0) {
        fail(error, errno, "Cannot rename", path_ / from);
        return false;
    }
    return true;
}

// The zero flags make this remove files and links but not folders.
bool FileIO::Folder::remove(const std::string& name, PlatformError* error) const {
    if (::unlinkat(fd_, name.c_str(), 0) != 0) {
        fail(error, errno, "Cannot remove file", path_ / name);
        return false;
    }
    return true;
}

// Works like the path form, but returns the new name within this folder, not a path.
std::optional<std::string> FileIO::Folder::setAside(const std::string& name,
                                                    PlatformError* error) const {
    const std::string stem = name + ".broken-" + utcTimeStamp();
    std::string aside = stem;
    for (int n = 2; entryAt(aside) != Entry::Missing; ++n) aside = stem + "-" + std::to_string(n);
    if (::renameat(fd_, name.c_str(), fd_, aside.c_str()) != 0) {
        fail(error, errno, "Cannot move aside", path_ / name);
        return std::nullopt;
    }
    return aside;
}

// Completes replace(), rename(), remove() and setAside(), which change names in this folder
// without syncing it.
bool FileIO::Folder::sync(PlatformError* error) const {
    if (::fsync(fd_) != 0) {
        fail(error, errno, "Cannot sync folder", path_);
        return false;
    }
    return true;
}

// Works like the path form, within the open folder, and needs the same quiet moment without
// writers. names() returns a finished list, so removing files does not disturb the loop. The
// removals are not synced here.
std::size_t FileIO::Folder::removeInterruptedWrites() const {
    std::size_t removed = 0;
    for (const std::string& name : names()) {
        if (!isInterruptedWriteName(name) || entryAt(name) != Entry::RegularFile) continue;
        PlatformError failure;
        const int fd = ::openat(fd_, name.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) {
            fail(&failure, errno, "Cannot open file", path_ / name);
        } else if (overwriteAndClose(fd, path_ / name, &failure) && remove(name, &failure)) {
            // Reached when the file was overwritten, closed and removed. If one of these steps
            // fails, `failure` has been filled and is logged below.
            ++removed;
            continue;
        }
        PlatformLog::write(failure.localizedDescription);
    }
    if (removed > 0) {
        PlatformLog::write("Removed " + std::to_string(removed) +
                           " temporary file(s) of writes cut short in " + path_.string());
    }
    return removed;
}
