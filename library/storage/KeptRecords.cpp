#include "KeptRecords.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <set>
#include <utility>

#include "CommonUtil.h"
#include "FileIO.h"
#include "QXCryptoUtil.h"
#include "SandboxFolders.h"
#include "VAZLogger.h"

namespace fs = std::filesystem;

namespace {

using Folder = FileIO::Folder;
using Entry = FileIO::Folder::Entry;

constexpr std::string_view kRecordSuffix = ".json";
constexpr std::string_view kSparePrefix = "spare-";
constexpr std::string_view kSetAside = ".broken-";

// What a record carries of its own name, before the writer's object's members: the person
// and the item, as {"kept":{"person":"P","item":"K"}, ... }.
constexpr std::string_view kOwnerStart = R"({"kept":{"person":")";
constexpr std::string_view kOwnerItem = R"(","item":")";
constexpr std::string_view kOwnerEnd = R"("})";

std::string digestOf(std::string_view text) {
    return CommonUtil::stringFromData(
               QXCryptoUtil::sha1FromData(
                   ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())),
               false)
        .value_or("");
}

// Whether `key` is a digest as personKeyOf() and itemKeyOf() make them: 40 hexadecimal
// digits, nothing that could step out of the folder.
bool isDigest(std::string_view key) {
    return key.size() == 40 && std::all_of(key.begin(), key.end(),
                                           [](unsigned char c) { return std::isxdigit(c) != 0; });
}

void failWith(PlatformError* error, int code, const std::string& text) {
    if (!error) return;
    error->domain = FileIO::kErrorDomain;
    error->code = code;
    error->localizedDescription = text;
}

// `text` (a JSON object) with the record's person and item as its first member.
std::optional<std::string> framed(const std::string& person, const std::string& item,
                                  std::string_view text) {
    if (text.size() < 2 || text.front() != '{') return std::nullopt;
    std::string record;
    record.reserve(kOwnerStart.size() + person.size() + kOwnerItem.size() + item.size() +
                   kOwnerEnd.size() + text.size());
    record.append(kOwnerStart).append(person).append(kOwnerItem).append(item).append(kOwnerEnd);
    if (text[1] != '}') record.push_back(',');
    record.append(text.substr(1));
    return record;
}

// A record's text as read: the writer's object, and the person and item it carries (none
// for a record of an earlier version, which carried neither).
struct Unframed {
    std::string text;
    std::optional<std::pair<std::string, std::string>> owner;
};

// None for a record that begins as one carrying its person but does not end that part as
// this system writes it.
std::optional<Unframed> unframed(std::string_view record) {
    constexpr std::string_view kOwnerMember = R"({"kept":)";
    if (!record.starts_with(kOwnerMember)) return Unframed{std::string(record), std::nullopt};
    if (!record.starts_with(kOwnerStart)) return std::nullopt;
    std::string_view rest = record.substr(kOwnerStart.size());
    const auto personEnd = rest.find('"');
    if (personEnd == std::string_view::npos) return std::nullopt;
    const std::string person(rest.substr(0, personEnd));
    rest = rest.substr(personEnd);
    if (!rest.starts_with(kOwnerItem)) return std::nullopt;
    rest = rest.substr(kOwnerItem.size());
    const auto itemEnd = rest.find('"');
    if (itemEnd == std::string_view::npos) return std::nullopt;
    const std::string item(rest.substr(0, itemEnd));
    rest = rest.substr(itemEnd);
    if (!rest.starts_with(kOwnerEnd)) return std::nullopt;
    rest = rest.substr(kOwnerEnd.size());
    while (!rest.empty() && std::isspace(static_cast<unsigned char>(rest.front())))
        rest = rest.substr(1);
    if (rest.starts_with(',')) {
        rest = rest.substr(1);
    } else if (!rest.starts_with('}')) {
        return std::nullopt;
    }
    std::string text(1, '{');
    text.append(rest);
    return Unframed{std::move(text), std::make_pair(person, item)};
}

// The kind's folder under Library, opened through the descriptors of the folders on its
// way, never through a symlink. Where `make` is true, it is made where missing, and
// anything else at its name (a file, a FIFO, a symlink to a folder elsewhere) is set
// aside first. None, logged, with `error` filled when given, where it cannot be had.
std::optional<Folder> openKind(const std::string& folderName, bool make, PlatformError* error) {
    PlatformError own;
    PlatformError* failure = error ? error : &own;
    // Library is the sandbox's, as the platform resolves it for every store.
    const auto library = Folder::open(SandboxFolders::library(), failure);
    if (!library) {
        VAZLogger::error("The folder of kept records cannot be opened: %s",
                         failure->localizedDescription.c_str());
        return std::nullopt;
    }
    const Entry entry = library->entryAt(folderName);
    if (entry == Entry::Missing && !make) return std::nullopt;
    if (entry != Entry::Missing && entry != Entry::Folder) {
        if (!make) return std::nullopt;
        const auto aside = library->setAside(folderName, failure);
        if (!aside) {
            VAZLogger::error(
                "Something at the name of the folder of kept records could not be "
                "set aside: %s",
                failure->localizedDescription.c_str());
            return std::nullopt;
        }
        VAZLogger::error("Something at the name of the folder of kept records was set aside as %s",
                         aside->c_str());
    }
    auto folder = library->subfolder(folderName, make, failure);
    if (!folder)
        VAZLogger::error("The folder of kept records cannot be made: %s",
                         failure->localizedDescription.c_str());
    return folder;
}

// Sets aside what stands at `name` where it is no regular file, so that a file is made
// there and never through it. False, logged, where it stays.
bool clearForFile(const Folder& folder, const std::string& name, PlatformError* error) {
    const Entry entry = folder.entryAt(name);
    if (entry == Entry::Missing || entry == Entry::RegularFile) return true;
    const auto aside = folder.setAside(name, error);
    if (!aside) {
        VAZLogger::error("Something in the way of a kept record could not be set aside: %s",
                         error ? error->localizedDescription.c_str() : "");
        return false;
    }
    VAZLogger::error("Something in the way of a kept record was set aside as %s", aside->c_str());
    return true;
}

bool syncLogged(const Folder& folder) {
    PlatformError error;
    if (folder.sync(&error)) return true;
    VAZLogger::error("The folder of kept records was not synced: %s",
                     error.localizedDescription.c_str());
    return false;
}

// Makes an empty spare at `name` where no regular file stands. Not synced: it lasts with the
// folder's next sync, and a spare lost in a power cut is made again before it is needed.
void makeSpare(const Folder& folder, const std::string& name) {
    if (folder.entryAt(name) == Entry::RegularFile) return;
    PlatformError error;
    if (!clearForFile(folder, name, &error)) return;
    if (!folder.makeEmptyFile(name, &error))
        VAZLogger::error("No spare for a person's kept records could be made: %s",
                         error.localizedDescription.c_str());
}

// Removes what stands at each of `names` in `folder` (a folder, which holds no record of
// ours, is left and logged), and syncs the folder where anything went. The number gone.
std::size_t removeAll(const Folder& folder, const std::vector<std::string>& names) {
    std::size_t gone = 0;
    for (const std::string& name : names) {
        PlatformError error;
        if (folder.entryAt(name) == Entry::Folder) {
            VAZLogger::error("A folder among kept records was left in place: %s", name.c_str());
            continue;
        }
        if (folder.remove(name, &error)) {
            ++gone;
        } else {
            VAZLogger::error("A kept record's file could not be removed: %s",
                             error.localizedDescription.c_str());
        }
    }
    if (gone > 0) syncLogged(folder);
    return gone;
}

}  // namespace

const KeptRecords& KeptRecords::approvalOutcomes() {
    static const KeptRecords outcomes("Outcomes", "outcome-", true);
    return outcomes;
}

const KeptRecords& KeptRecords::transfers() {
    static const KeptRecords transfers("Transfers", "transfer-", false);
    return transfers;
}

KeptRecords::KeptRecords(std::string folderName, std::string prefix, bool severalAPerson)
    : folderName_(std::move(folderName)),
      prefix_(std::move(prefix)),
      severalAPerson_(severalAPerson) {}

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

bool KeptRecords::holds(const std::string& person, const std::string& item) const {
    return isDigest(person) && (severalAPerson_ ? isDigest(item) : item.empty());
}

std::string KeptRecords::recordName(const std::string& person, const std::string& item) const {
    std::string name = prefix_ + person;
    if (!item.empty()) name += "." + item;
    return name.append(kRecordSuffix);
}

std::string KeptRecords::spareName(const std::string& person) const {
    return std::string(kSparePrefix) + prefix_ + person;
}

std::optional<std::pair<std::string, std::optional<std::string>>> KeptRecords::keysOfName(
    const std::string& name) const {
    const std::string spare = std::string(kSparePrefix) + prefix_;
    if (name.starts_with(spare)) {
        const std::string person = name.substr(spare.size());
        if (!isDigest(person)) return std::nullopt;
        return std::make_pair(person, std::nullopt);
    }
    if (!name.starts_with(prefix_) || !name.ends_with(kRecordSuffix)) return std::nullopt;
    const std::string keys =
        name.substr(prefix_.size(), name.size() - prefix_.size() - kRecordSuffix.size());
    const auto dot = keys.find('.');
    const std::string person = keys.substr(0, dot);
    const std::string item = dot == std::string::npos ? "" : keys.substr(dot + 1);
    if (!holds(person, item)) return std::nullopt;
    return std::make_pair(person, item);
}

std::optional<std::string> KeptRecords::ownerOfName(const std::string& name) const {
    // What was set aside from a record's or a spare's name is that person's too.
    const auto aside = name.find(kSetAside);
    const auto keys = keysOfName(aside == std::string::npos ? name : name.substr(0, aside));
    if (!keys) return std::nullopt;
    return keys->first;
}

bool KeptRecords::write(const std::string& person, const std::string& item, std::string_view text,
                        PlatformError* error) const {
    PlatformError own;
    PlatformError* failure = error ? error : &own;
    const auto record = holds(person, item) ? framed(person, item, text) : std::nullopt;
    if (!record) {
        failWith(failure, EINVAL, "A kept record was given a key or text it cannot hold");
        VAZLogger::error("%s.", failure->localizedDescription.c_str());
        return false;
    }
    if (record->size() > kMaxSize) {
        // It would be written, and then not read.
        failWith(failure, EFBIG, "A kept record would be larger than its limit");
        VAZLogger::error("%s.", failure->localizedDescription.c_str());
        return false;
    }
    const auto folder = openKind(folderName_, true, failure);
    if (!folder) return false;
    const std::string name = recordName(person, item);
    const std::string spare = spareName(person);
    if (!clearForFile(*folder, name, failure)) return false;
    // The spare is made first, so that its name lasts with the record's.
    makeSpare(*folder, spare);
    const ByteView bytes(reinterpret_cast<const std::uint8_t*>(record->data()), record->size());
    if (folder->replace(name, bytes, failure) && folder->sync(failure)) return true;
    // A disk that makes no new file still rewrites and renames one it has: the person's
    // spare, where it is a regular file.
    PlatformError spareError;
    if (folder->entryAt(spare) == Entry::RegularFile &&
        folder->rewrite(spare, bytes, &spareError) && folder->rename(spare, name, &spareError) &&
        folder->sync(&spareError))
        return true;
    VAZLogger::error("A record could not be kept on the disk: %s%s%s",
                     failure->localizedDescription.c_str(),
                     spareError.localizedDescription.empty() ? "" : "; with the spare: ",
                     spareError.localizedDescription.c_str());
    return false;
}

std::optional<std::string> KeptRecords::read(const std::string& person,
                                             const std::string& item) const {
    if (!holds(person, item)) return std::nullopt;
    const auto folder = openKind(folderName_, false, nullptr);
    if (!folder) return std::nullopt;
    const std::string name = recordName(person, item);
    PlatformError error;
    const auto bytes = folder->read(name, kMaxSize, &error);
    std::optional<Unframed> record;
    if (bytes) {
        record =
            unframed(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
        if (record && !record->owner) {
            VAZLogger::info("A kept record of an earlier version is read as its name says.");
            return std::move(record->text);
        }
        if (record && record->owner == std::make_pair(person, item)) return std::move(record->text);
        error.localizedDescription = "it carries another name than its own";
    } else if (error.code == ENOENT) {
        return std::nullopt;
    } else if (error.code != ELOOP && error.code != EINVAL && error.code != EFBIG &&
               error.code != ENXIO) {
        // It may read another time (a disk that failed once): left as it is.
        VAZLogger::error("A kept record could not be read (%s); it is left as it is.",
                         error.localizedDescription.c_str());
        return std::nullopt;
    }
    // Not written here for this name: kept for a later look, out of the way of the
    // person's next record and of every later start.
    PlatformError asideError;
    const auto aside = folder->setAside(name, &asideError);
    VAZLogger::error("A kept record is no record this system wrote for its name (%s); %s%s.",
                     error.localizedDescription.c_str(),
                     aside ? "it was set aside as " : "it could not be set aside: ",
                     aside ? aside->c_str() : asideError.localizedDescription.c_str());
    return std::nullopt;
}

std::vector<std::string> KeptRecords::itemsOf(const std::string& person) const {
    std::vector<std::string> items;
    for (auto& [owner, item] : records())
        if (owner == person) items.push_back(std::move(item));
    return items;
}

std::vector<std::pair<std::string, std::string>> KeptRecords::records() const {
    std::vector<std::pair<std::string, std::string>> found;
    const auto folder = openKind(folderName_, false, nullptr);
    if (!folder) return found;
    for (const std::string& name : folder->names()) {
        auto keys = keysOfName(name);
        if (keys && keys->second)
            found.emplace_back(std::move(keys->first), std::move(*keys->second));
    }
    return found;
}

void KeptRecords::remove(const std::string& person, const std::string& item) const {
    if (!holds(person, item)) return;
    const auto folder = openKind(folderName_, false, nullptr);
    if (!folder) return;
    const std::string name = recordName(person, item);
    const Entry entry = folder->entryAt(name);
    if (entry == Entry::Missing) return;
    PlatformError error;
    const std::string spare = spareName(person);
    // A regular record becomes the person's spare: the next record needs no new file.
    // Anything else at its name is set aside, kept for a look, never a spare.
    const bool gone = entry == Entry::RegularFile ? (folder->entryAt(spare) == Entry::Missing
                                                         ? folder->rename(name, spare, &error)
                                                         : folder->remove(name, &error))
                                                  : folder->setAside(name, &error).has_value();
    if (!gone) {
        VAZLogger::error("A told record could not be forgotten on the disk: %s",
                         error.localizedDescription.c_str());
        return;
    }
    syncLogged(*folder);
}

void KeptRecords::keepSpare(const std::string& person) const {
    if (!isDigest(person)) return;
    const auto folder = openKind(folderName_, true, nullptr);
    if (folder) makeSpare(*folder, spareName(person));
}

void KeptRecords::removeFor(ByteView serialNumber) const {
    const auto person = personKeyOf(serialNumber);
    const auto folder = person ? openKind(folderName_, false, nullptr) : std::nullopt;
    if (!folder) return;
    std::vector<std::string> gone;
    for (const std::string& name : folder->names())
        if (ownerOfName(name) == person) gone.push_back(name);
    removeAll(*folder, gone);
}

void KeptRecords::keepOnlyFor(const std::vector<Bytes>& serialNumbers) const {
    const auto folder = openKind(folderName_, false, nullptr);
    if (!folder) return;
    const std::size_t cut = folder->removeInterruptedWrites();
    std::set<std::string> kept;
    for (const Bytes& serialNumber : serialNumbers)
        if (const auto person = personKeyOf(serialNumber)) kept.insert(*person);
    std::vector<std::string> gone;
    for (const std::string& name : folder->names()) {
        const auto person = ownerOfName(name);
        if (person && !kept.contains(*person)) gone.push_back(name);
    }
    const std::size_t removed = removeAll(*folder, gone);
    if (cut > 0 && removed == 0) syncLogged(*folder);
    if (cut + removed > 0)
        VAZLogger::info("%zu kept record file(s) of people no longer here, or cut short, tidied.",
                        cut + removed);
}

void KeptRecords::removeInterruptedWrites() const {
    const auto folder = openKind(folderName_, false, nullptr);
    if (folder && folder->removeInterruptedWrites() > 0) syncLogged(*folder);
}
