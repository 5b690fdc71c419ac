#include "TransferRecords.h"

#include <sys/stat.h>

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

// Makes the folder when it is missing, with its name synced. False, logged, where it
// cannot be made (a file in its place, say).
bool makeFolder() {
    PlatformError error;
    if (FileIO::makeFolder(TransferRecords::folder(), &error)) return true;
    VAZLogger::error("The folder of the transfers cannot be made: %s",
                     error.localizedDescription.c_str());
    return false;
}

bool syncRecords() {
    PlatformError error;
    if (FileIO::syncFolder(TransferRecords::folder(), &error)) return true;
    VAZLogger::error("The folder of the transfers was not synced: %s",
                     error.localizedDescription.c_str());
    return false;
}

// The person a record or spare belongs to, by its file name; none for anything else.
std::optional<std::string> keyOfName(const std::string& name) {
    if (name.starts_with(kSparePrefix)) return name.substr(std::strlen(kSparePrefix));
    if (name.starts_with(kRecordPrefix) && name.ends_with(kRecordSuffix))
        return name.substr(std::strlen(kRecordPrefix),
                           name.size() - std::strlen(kRecordPrefix) - std::strlen(kRecordSuffix));
    return std::nullopt;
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

bool TransferRecords::write(const std::string& key, std::string_view text) {
    if (!makeFolder()) return false;
    const fs::path path = recordPath(key);
    const ByteView bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    PlatformError error;
    if (FileIO::writeFile(path, bytes, FileIO::WriteMode::Atomically, &error) && syncRecords())
        return true;
    // A disk that makes no new file still rewrites and renames one it has.
    const fs::path spare = sparePath(key);
    PlatformError spareError;
    if (FileIO::fileExists(spare) &&
        FileIO::writeFile(spare, bytes, FileIO::WriteMode::Synced, &spareError) &&
        FileIO::renameFile(spare, path, &spareError) && syncRecords())
        return true;
    VAZLogger::error("A transfer could not be kept on the disk: %s%s%s",
                     error.localizedDescription.c_str(),
                     spareError.localizedDescription.empty() ? "" : "; with the spare: ",
                     spareError.localizedDescription.c_str());
    return false;
}

std::optional<std::string> TransferRecords::read(const std::string& key) {
    const fs::path path = recordPath(key);
    std::error_code error;
    if (!fs::exists(path, error)) return std::nullopt;
    const auto size = fs::file_size(path, error);
    if (error || size > kMaxSize) {
        VAZLogger::error(
            "A kept transfer is no record this system wrote (%s); it is left as "
            "it is.",
            error ? error.message().c_str() : "too large");
        return std::nullopt;
    }
    const auto bytes = FileIO::readFile(path);
    if (!bytes || bytes->size() > kMaxSize) return std::nullopt;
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
    std::error_code ignored;
    // A regular record becomes the person's spare: the next record needs no new file.
    const bool renamed = !FileIO::fileExists(spare) && fs::is_regular_file(path, ignored) &&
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
    if (FileIO::fileExists(spare) || !makeFolder()) return;
    PlatformError error;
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
