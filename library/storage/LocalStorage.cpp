#include "LocalStorage.h"

#include <algorithm>
#include <array>

#include "DataProtection.h"
#include "FileIO.h"
#include "PlatformLog.h"
#include "SandboxFolders.h"
#include "SecretWipe.h"
#include "TextEncoding.h"

namespace {

constexpr const char* kDefaultFileName = "temp-data.qxid";

// An enciphered key file starts with these 8 bytes, then the sealed value. A key written in
// the clear (by an earlier version, or without a keychain for the data key) is random
// bytes: it starts like this with a chance of 2^-64.
constexpr std::array<std::uint8_t, 8> kSealedFileMagic = {0x00, 'V', 'A', 'Z', '-', 'K', 'E', 'Y'};

bool isSealedFile(const Bytes& contents) {
    return contents.size() >= kSealedFileMagic.size() &&
           std::equal(kSealedFileMagic.begin(), kSealedFileMagic.end(), contents.begin());
}

std::string fileIdentity(std::string_view fileName) {
    return "Documents/" + std::string(fileName);
}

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

// The file's contents for `data`: enciphered when a keychain can keep the data key.
std::optional<Bytes> keyFileContents(ByteView data, std::string_view fileName) {
    DataProtection& protection = DataProtection::shared();
    if (!protection.sealsNewValues()) return Bytes(data.begin(), data.end());
    PlatformError error;
    auto sealed = protection.seal(data, fileIdentity(fileName), &error);
    if (!sealed) {
        PlatformLog::write("The key file \"" + std::string(fileName) +
                           "\" cannot be enciphered: " + error.localizedDescription);
        return std::nullopt;
    }
    Bytes contents(kSealedFileMagic.begin(), kSealedFileMagic.end());
    contents.insert(contents.end(), sealed->begin(), sealed->end());
    return contents;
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

bool LocalStorage::storeTempSecret(ByteView data, std::string_view fileName) {
    std::optional<Bytes> contents = keyFileContents(data, fileName);
    const WipeOnExit wipe(contents);
    return contents && storeWhole(*contents, fileName);
}

std::optional<Bytes> LocalStorage::loadTempSecret(std::string_view fileName, bool deleteData) {
    const std::string path = getFilePathInDocumentDirectory(fileName);
    std::optional<Bytes> contents = readBytes(path);
    if (deleteData) removeIfPresent(path);
    if (!contents || !isSealedFile(*contents)) return contents;
    PlatformError error;
    auto key = DataProtection::shared().open(ByteView(*contents).subspan(kSealedFileMagic.size()),
                                             fileIdentity(fileName), &error);
    if (!key) {
        PlatformLog::write("The key file \"" + std::string(fileName) +
                           "\" is refused: " + error.localizedDescription);
    }
    return key;
}

void LocalStorage::sealKeyFiles() {
    if (!DataProtection::shared().sealsNewValues()) return;
    for (const char* name : {kMid2KeyFileName, kSessionDataFileName, kSessionKeyFileName}) {
        std::optional<Bytes> contents = readBytes(getFilePathInDocumentDirectory(name));
        const WipeOnExit wipe(contents);
        if (!contents || isSealedFile(*contents)) continue;
        if (storeTempSecret(*contents, name)) {
            PlatformLog::write("Enciphered the key file \"" + std::string(name) + "\".");
        }
    }
}

bool LocalStorage::storeMid2Key(ByteView key) {
    return storeTempSecret(key, kMid2KeyFileName);
}

std::optional<Bytes> LocalStorage::readMid2Key() {
    return loadTempSecret(kMid2KeyFileName, false);
}

bool LocalStorage::storeSessionData(ByteView data) {
    return storeTempSecret(data, kSessionDataFileName);
}

std::optional<Bytes> LocalStorage::readSessionData() {
    return loadTempSecret(kSessionDataFileName, false);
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
