#include "KeptRecords.h"

#include <set>
#include <system_error>
#include <utility>

#include "CommonUtil.h"
#include "FileIO.h"
#include "QXCryptoUtil.h"
#include "SandboxFolders.h"
#include "VAZLogger.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kRecordSuffix = ".json";
constexpr const char* kSparePrefix = "spare-";

std::string digestOf(std::string_view text) {
    return CommonUtil::stringFromData(
               QXCryptoUtil::sha1FromData(
                   ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())),
               false)
        .value_or("");
}

void removeLogged(const fs::path& path) {
    std::error_code error;
    if (!fs::exists(fs::symlink_status(path, error))) return;
    PlatformError failure;
    if (!FileIO::removeFile(path, &failure))
        VAZLogger::error("A kept record's file could not be removed: %s",
                         failure.localizedDescription.c_str());
}

}  // namespace

const KeptRecords& KeptRecords::approvalOutcomes() {
    static const KeptRecords outcomes("Outcomes", "outcome-");
    return outcomes;
}

KeptRecords::KeptRecords(std::string folderName, std::string prefix)
    : folderName_(std::move(folderName)), prefix_(std::move(prefix)) {}

fs::path KeptRecords::folder() const {
    return SandboxFolders::library() / folderName_;
}

std::optional<std::string> KeptRecords::personKeyOf(ByteView serialNumber) {
    if (serialNumber.empty()) return std::nullopt;
    const std::string key = digestOf("serial:" + CommonUtil::hexifiedString(serialNumber));
    if (key.empty()) return std::nullopt;
    return key;
}

std::string KeptRecords::itemKeyOf(std::string_view name) {
    return digestOf("item:" + std::string(name));
}

fs::path KeptRecords::recordPath(const std::string& person, const std::string& item) const {
    return folder() / (prefix_ + person + "." + item + kRecordSuffix);
}

fs::path KeptRecords::sparePath(const std::string& person) const {
    return folder() / (kSparePrefix + prefix_ + person);
}

std::optional<std::string> KeptRecords::personOfName(const std::string& name) const {
    const std::string spare = kSparePrefix + prefix_;
    if (name.starts_with(spare)) return name.substr(spare.size());
    if (!name.starts_with(prefix_) || !name.ends_with(kRecordSuffix)) return std::nullopt;
    const std::string keys = name.substr(prefix_.size());
    const auto dot = keys.find('.');
    if (dot == std::string::npos || dot == 0) return std::nullopt;
    return keys.substr(0, dot);
}

bool KeptRecords::makeFolder() const {
    PlatformError error;
    if (FileIO::makeFolder(folder(), &error)) return true;
    VAZLogger::error("The folder of kept records cannot be made: %s",
                     error.localizedDescription.c_str());
    return false;
}

bool KeptRecords::syncFolder() const {
    PlatformError error;
    if (FileIO::syncFolder(folder(), &error)) return true;
    VAZLogger::error("The folder of kept records was not synced: %s",
                     error.localizedDescription.c_str());
    return false;
}

bool KeptRecords::write(const std::string& person, const std::string& item,
                        std::string_view text) const {
    if (person.empty() || item.empty() || text.size() > kMaxSize || !makeFolder()) {
        if (text.size() > kMaxSize) VAZLogger::error("A record too large to keep was refused.");
        return false;
    }
    const fs::path path = recordPath(person, item);
    const ByteView bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    PlatformError error;
    if (FileIO::writeFile(path, bytes, FileIO::WriteMode::Atomically, &error) && syncFolder())
        return true;
    // A disk that makes no new file still rewrites and renames one it has.
    const fs::path spare = sparePath(person);
    PlatformError spareError;
    std::error_code ignored;
    if (fs::is_regular_file(fs::symlink_status(spare, ignored)) &&
        FileIO::writeFile(spare, bytes, FileIO::WriteMode::Synced, &spareError) &&
        FileIO::renameFile(spare, path, &spareError) && syncFolder())
        return true;
    VAZLogger::error("A record could not be kept on the disk: %s%s%s",
                     error.localizedDescription.c_str(),
                     spareError.localizedDescription.empty() ? "" : "; with the spare: ",
                     spareError.localizedDescription.c_str());
    return false;
}

std::optional<std::string> KeptRecords::read(const std::string& person,
                                             const std::string& item) const {
    const fs::path path = recordPath(person, item);
    std::error_code ignored;
    if (!fs::exists(fs::symlink_status(path, ignored))) return std::nullopt;
    // The file itself, never what a link at its name points to, nor a FIFO waited on.
    PlatformError error;
    const auto bytes = FileIO::readOwnFile(path, kMaxSize, &error);
    if (!bytes) {
        VAZLogger::error("A kept record is no record this system wrote (%s); it is left as it is.",
                         error.localizedDescription.c_str());
        return std::nullopt;
    }
    return std::string(reinterpret_cast<const char*>(bytes->data()), bytes->size());
}

std::vector<std::string> KeptRecords::itemsOf(const std::string& person) const {
    std::vector<std::string> items;
    const std::string start = prefix_ + person + ".";
    std::error_code error;
    if (!fs::is_directory(folder(), error)) return items;
    for (fs::directory_iterator entry(folder(), error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        if (!name.starts_with(start) || !name.ends_with(kRecordSuffix)) continue;
        const std::string item = name.substr(
            start.size(), name.size() - start.size() - std::string(kRecordSuffix).size());
        if (!item.empty()) items.push_back(item);
    }
    return items;
}

std::vector<std::pair<std::string, std::string>> KeptRecords::records() const {
    std::vector<std::pair<std::string, std::string>> found;
    std::error_code error;
    if (!fs::is_directory(folder(), error)) return found;
    for (fs::directory_iterator entry(folder(), error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        if (!name.starts_with(prefix_) || !name.ends_with(kRecordSuffix)) continue;
        const std::string keys = name.substr(
            prefix_.size(), name.size() - prefix_.size() - std::string(kRecordSuffix).size());
        const auto dot = keys.find('.');
        if (dot == std::string::npos || dot == 0 || dot + 1 == keys.size()) continue;
        found.emplace_back(keys.substr(0, dot), keys.substr(dot + 1));
    }
    return found;
}

void KeptRecords::remove(const std::string& person, const std::string& item) const {
    const fs::path path = recordPath(person, item);
    std::error_code ignored;
    const auto status = fs::symlink_status(path, ignored);
    if (!fs::exists(status)) return;
    PlatformError error;
    const fs::path spare = sparePath(person);
    // A regular record becomes the person's spare: the next record needs no new file.
    const bool renamed = !fs::exists(fs::symlink_status(spare, ignored)) &&
                         fs::is_regular_file(status) && FileIO::renameFile(path, spare, &error);
    if (!renamed && !FileIO::removeFile(path, &error)) {
        VAZLogger::error("A told record could not be forgotten on the disk: %s",
                         error.localizedDescription.c_str());
        return;
    }
    syncFolder();
}

void KeptRecords::keepSpare(const std::string& person) const {
    const fs::path spare = sparePath(person);
    std::error_code ignored;
    if (person.empty() || fs::exists(fs::symlink_status(spare, ignored)) || !makeFolder()) return;
    PlatformError error;
    if (!FileIO::writeFile(spare, ByteView{}, FileIO::WriteMode::Synced, &error))
        VAZLogger::error("No spare for a person's kept records could be made: %s",
                         error.localizedDescription.c_str());
}

void KeptRecords::removeFor(ByteView serialNumber) const {
    const auto person = personKeyOf(serialNumber);
    std::error_code error;
    if (!person || !fs::is_directory(folder(), error)) return;
    std::vector<fs::path> gone;
    for (fs::directory_iterator entry(folder(), error), end; !error && entry != end;
         entry.increment(error)) {
        if (personOfName(entry->path().filename().string()) == person)
            gone.push_back(entry->path());
    }
    for (const fs::path& path : gone) removeLogged(path);
    if (!gone.empty()) syncFolder();
}

void KeptRecords::keepOnlyFor(const std::vector<Bytes>& serialNumbers) const {
    std::error_code error;
    if (!fs::is_directory(folder(), error)) return;
    std::size_t changed = FileIO::removeInterruptedWrites(folder());
    std::set<std::string> kept;
    for (const Bytes& serialNumber : serialNumbers)
        if (const auto person = personKeyOf(serialNumber)) kept.insert(*person);
    std::vector<fs::path> gone;
    for (fs::directory_iterator entry(folder(), error), end; !error && entry != end;
         entry.increment(error)) {
        const auto person = personOfName(entry->path().filename().string());
        if (person && !kept.contains(*person)) gone.push_back(entry->path());
    }
    for (const fs::path& path : gone) removeLogged(path);
    changed += gone.size();
    if (changed == 0) return;
    VAZLogger::info("%zu kept record file(s) of people no longer here, or cut short, tidied.",
                    changed);
    syncFolder();
}
