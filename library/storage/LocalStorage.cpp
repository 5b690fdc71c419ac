#include "LocalStorage.h"

#include "FileIO.h"
#include "PlatformLog.h"
#include "SandboxFolders.h"
#include "TextEncoding.h"

namespace {

constexpr const char* kDefaultFileName = "temp-data.qxid";
constexpr const char* kMid2KeyFileName = "mid2keyTemp.txt";
constexpr const char* kSessionDataFileName = "sessiondataTemp.txt";

std::optional<Bytes> readBytes(const std::string& path) {
    if (!FileIO::fileExists(path)) return std::nullopt;
    PlatformError error;
    auto contents = FileIO::readFile(path, &error);
    if (!contents) PlatformLog::write(error.localizedDescription);
    return contents;
}

bool writeBytes(const std::string& path, ByteView data, PlatformError* error,
                FileIO::WriteMode mode = FileIO::WriteMode::InPlace) {
    return FileIO::writeFile(path, data, mode, error);
}

// Key and session files must never be left half written: a fragment of a key reads back
// as a valid, wrong key.
bool storeWhole(ByteView data, std::string_view fileName) {
    PlatformError error;
    if (writeBytes(LocalStorage::getFilePathInDocumentDirectory(fileName), data, &error,
                   FileIO::WriteMode::Atomically)) {
        return true;
    }
    PlatformLog::write(error.localizedDescription);
    return false;
}

// Writes `text` as ISO 8859-1; on failure `error` says why.
bool writeLatin1(const std::string& path, std::string_view text, PlatformError& error) {
    const std::optional<Bytes> bytes = latin1FromText(text);
    if (!bytes) {
        const auto slash = path.find_last_of('/');
        const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        error = PlatformError{FileIO::kErrorDomain, EILSEQ,
                              "The text for \"" + name + "\" cannot be written as ISO 8859-1."};
        return false;
    }
    return writeBytes(path, *bytes, &error);
}

std::optional<std::string> readLatin1(const std::string& path) {
    const std::optional<Bytes> bytes = readBytes(path);
    if (!bytes) return std::nullopt;
    return textFromLatin1(*bytes);
}

void removeIfPresent(const std::string& path) {
    if (FileIO::fileExists(path)) FileIO::removeFile(path);
}

}  // namespace

LocalStorage::LocalStorage() : LocalStorage(kDefaultFileName) {}

LocalStorage::LocalStorage(std::string fileName)
    : fileName_(std::move(fileName)), filePath_(getFilePathInDocumentDirectory(fileName_)) {}

std::string LocalStorage::getFilePathInDocumentDirectory(std::string_view name) {
    return (SandboxFolders::documents() / name).string();
}

bool LocalStorage::writeString(std::string_view text) const {
    PlatformError error;
    if (writeLatin1(filePath_, text, error)) return true;
    PlatformLog::write("Cannot write to file");
    return false;
}

std::optional<std::string> LocalStorage::readString() const {
    return readLatin1(filePath_);
}

bool LocalStorage::writeData(ByteView data) const {
    PlatformError error;
    if (writeBytes(filePath_, data, &error)) return true;
    PlatformLog::write(error.localizedDescription);
    return false;
}

std::optional<Bytes> LocalStorage::readData() const {
    return readBytes(filePath_);
}

bool LocalStorage::storeMid2Key(ByteView key) {
    return storeWhole(key, kMid2KeyFileName);
}

std::optional<Bytes> LocalStorage::readMid2Key() {
    return loadTempData(kMid2KeyFileName, false);
}

bool LocalStorage::storeSessionData(ByteView data) {
    return storeWhole(data, kSessionDataFileName);
}

std::optional<Bytes> LocalStorage::readSessionData() {
    return loadTempData(kSessionDataFileName, false);
}

bool LocalStorage::storeTempString(std::string_view text, std::string_view fileName) {
    PlatformError error;
    if (writeLatin1(getFilePathInDocumentDirectory(fileName), text, error)) return true;
    PlatformLog::write(error.localizedDescription);
    return false;
}

std::optional<std::string> LocalStorage::loadTempString(std::string_view fileName,
                                                        bool deleteData) {
    const std::string path = getFilePathInDocumentDirectory(fileName);
    std::optional<std::string> text = readLatin1(path);
    if (deleteData) removeIfPresent(path);
    return text;
}

bool LocalStorage::storeTempData(ByteView data, std::string_view fileName) {
    PlatformError error;
    if (writeBytes(getFilePathInDocumentDirectory(fileName), data, &error)) return true;
    PlatformLog::write(error.localizedDescription);
    return false;
}

std::optional<Bytes> LocalStorage::loadTempData(std::string_view fileName, bool deleteData) {
    const std::string path = getFilePathInDocumentDirectory(fileName);
    std::optional<Bytes> data = readBytes(path);
    if (deleteData) removeIfPresent(path);
    return data;
}

void LocalStorage::deleteFile(std::string_view fileName) {
    removeIfPresent(getFilePathInDocumentDirectory(fileName));
}
