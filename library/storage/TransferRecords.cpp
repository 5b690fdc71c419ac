#include "TransferRecords.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <set>

#include "CommonUtil.h"
#include "FileIO.h"
#include "QXCryptoUtil.h"
#include "SandboxFolders.h"
#include "VAZLogger.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kRecordPrefix = "transfer-";
constexpr const char* kRecordSuffix = ".json";
constexpr const char* kSparePrefix = "spare-transfer-";

fs::path recordPath(const std::string& key) {
    return TransferRecords::folder() / (kRecordPrefix + key + kRecordSuffix);
}

fs::path sparePath(const std::string& key) {
    return TransferRecords::folder() / (kSparePrefix + key);
}

// Something that is not what the name holds (a folder, a FIFO, a symlink at a record's
// name; a file or a symlink at the folder's) goes out of the way under a name of its own,
// kept for a later look, so that the record is written where it belongs and never through
// it. False, logged, where it cannot be moved.
bool setAside(const fs::path& path, PlatformError* error) {
    const auto aside = FileIO::setAside(path, error);
    if (!aside) {
        VAZLogger::error("Something in the way of a transfer's file could not be set aside: %s",
                         error ? error->localizedDescription.c_str() : "");
        return false;
    }
    VAZLogger::error("Something in the way of a transfer's file was set aside as %s",
                     aside->filename().string().c_str());
    return true;
}

// Whether a real folder (not a symlink to one) stands at `path`.
bool isRealFolder(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Makes the folder when it is missing, with its name synced. False, logged, with `error`
// filled when given, where it cannot be made.
bool makeFolder(PlatformError* error = nullptr) {
    PlatformError own;
    PlatformError* failure = error ? error : &own;
    const fs::path folder = TransferRecords::folder();
    if (FileIO::fileExists(folder) && !isRealFolder(folder) && !setAside(folder, failure))
        return false;
    if (FileIO::makeFolder(folder, failure)) return true;
    VAZLogger::error("The folder of the transfers cannot be made: %s",
                     failure->localizedDescription.c_str());
    return false;
}

// Sets aside what stands at `path` where it is no regular file. False where it stays.
bool clearForFile(const fs::path& path, PlatformError* error) {
    if (!FileIO::fileExists(path) || FileIO::isRegularFile(path)) return true;
    return setAside(path, error);
}

bool syncRecords() {
    PlatformError error;
    if (FileIO::syncFolder(TransferRecords::folder(), &error)) return true;
    VAZLogger::error("The folder of the transfers was not synced: %s",
                     error.localizedDescription.c_str());
    return false;
}

// Whether `key` is a key keyOf() makes: the digest's 40 hexadecimal digits.
bool isKey(const std::string& key) {
    return key.size() == 40 && std::all_of(key.begin(), key.end(),
                                           [](unsigned char c) { return std::isxdigit(c) != 0; });
}

// The person a record or spare belongs to, by its file name; none for anything else (what
// was set aside from such a name among it).
std::optional<std::string> keyOfName(const std::string& name) {
    std::string key;
    if (name.starts_with(kSparePrefix)) {
        key = name.substr(std::strlen(kSparePrefix));
    } else if (name.starts_with(kRecordPrefix) && name.ends_with(kRecordSuffix)) {
        key = name.substr(std::strlen(kRecordPrefix),
                          name.size() - std::strlen(kRecordPrefix) - std::strlen(kRecordSuffix));
    }
    if (!isKey(key)) return std::nullopt;
    return key;
}

void removeLogged(const fs::path& path) {
    if (!FileIO::fileExists(path)) return;
    PlatformError error;
    if (!FileIO::removeFile(path, &error))
        VAZLogger::error("A transfer's file could not be removed: %s",
                         error.localizedDescription.c_str());
}

}  // namespace

fs::path TransferRecords::folder() {
    return SandboxFolders::library() / "Transfers";
}

std::optional<std::string> TransferRecords::keyOf(ByteView serialNumber) {
    if (serialNumber.empty()) return std::nullopt;
    const std::string text = "serial:" + CommonUtil::hexifiedString(serialNumber);
    return CommonUtil::stringFromData(
        QXCryptoUtil::sha1FromData(
            ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())),
        false);
}

bool TransferRecords::write(const std::string& key, std::string_view text, PlatformError* error) {
    PlatformError own;
    PlatformError* failure = error ? error : &own;
    if (text.size() > kMaxSize) {
        // It would be written, and then not read.
        failure->domain = FileIO::kErrorDomain;
        failure->code = EFBIG;
        failure->localizedDescription = "A transfer's record would be larger than its limit";
        VAZLogger::error("%s.", failure->localizedDescription.c_str());
        return false;
    }
    if (!makeFolder(failure)) return false;
    const fs::path path = recordPath(key);
    if (!clearForFile(path, failure)) return false;
    const ByteView bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    if (FileIO::writeFile(path, bytes, FileIO::WriteMode::Atomically, failure) && syncRecords())
        return true;
    // A disk that makes no new file still rewrites and renames one it has: the person's spare,
    // where it is a regular file.
    const fs::path spare = sparePath(key);
    PlatformError spareError;
    if (FileIO::isRegularFile(spare) &&
        FileIO::writeFile(spare, bytes, FileIO::WriteMode::Synced, &spareError) &&
        FileIO::renameFile(spare, path, &spareError) && syncRecords())
        return true;
    VAZLogger::error("A transfer could not be kept on the disk: %s%s%s",
                     failure->localizedDescription.c_str(),
                     spareError.localizedDescription.empty() ? "" : "; with the spare: ",
                     spareError.localizedDescription.c_str());
    return false;
}

std::optional<std::string> TransferRecords::read(const std::string& key) {
    PlatformError error;
    const auto bytes = FileIO::readOwnFile(recordPath(key), kMaxSize, &error);
    if (!bytes) {
        if (error.code != ENOENT)
            VAZLogger::error(
                "A kept transfer is no record this system wrote (%s); it is left as it is.",
                error.localizedDescription.c_str());
        return std::nullopt;
    }
    return std::string(reinterpret_cast<const char*>(bytes->data()), bytes->size());
}

bool TransferRecords::exists(const std::string& key) {
    return FileIO::fileExists(recordPath(key));
}

void TransferRecords::remove(const std::string& key) {
    const fs::path path = recordPath(key);
    if (!FileIO::fileExists(path)) return;
    PlatformError error;
    const fs::path spare = sparePath(key);
    // A regular record becomes the person's spare: the next record needs no new file.
    const bool renamed = !FileIO::fileExists(spare) && FileIO::isRegularFile(path) &&
                         FileIO::renameFile(path, spare, &error);
    if (!renamed && !FileIO::removeFile(path, &error)) {
        VAZLogger::error("A told transfer could not be forgotten on the disk: %s",
                         error.localizedDescription.c_str());
        return;
    }
    syncRecords();
}

void TransferRecords::keepSpare(const std::string& key) {
    const fs::path spare = sparePath(key);
    if (FileIO::isRegularFile(spare) || !makeFolder()) return;
    PlatformError error;
    // Anything else at its name would never take a record: out of the way, and a spare made.
    if (!clearForFile(spare, &error)) return;
    if (!FileIO::writeFile(spare, ByteView{}, FileIO::WriteMode::Synced, &error))
        VAZLogger::error("No spare for a person's transfers could be made: %s",
                         error.localizedDescription.c_str());
}

void TransferRecords::removeFor(ByteView serialNumber) {
    const auto key = keyOf(serialNumber);
    if (!key) return;
    const bool any = FileIO::fileExists(recordPath(*key)) || FileIO::fileExists(sparePath(*key));
    removeLogged(recordPath(*key));
    removeLogged(sparePath(*key));
    if (any) syncRecords();
}

void TransferRecords::keepOnlyFor(const std::vector<Bytes>& serialNumbers) {
    std::error_code error;
    if (!fs::is_directory(folder(), error)) return;
    std::size_t changed = FileIO::removeInterruptedWrites(folder());
    std::set<std::string> kept;
    for (const Bytes& serialNumber : serialNumbers)
        if (const auto key = keyOf(serialNumber)) kept.insert(*key);
    std::vector<fs::path> gone;
    for (fs::directory_iterator entry(folder(), error), end; !error && entry != end;
         entry.increment(error)) {
        const auto key = keyOfName(entry->path().filename().string());
        if (key && !kept.contains(*key)) gone.push_back(entry->path());
    }
    for (const fs::path& path : gone) removeLogged(path);
    changed += gone.size();
    if (changed == 0) return;
    VAZLogger::info("%zu transfer file(s) of people no longer here, or cut short, tidied.",
                    changed);
    syncRecords();
}
