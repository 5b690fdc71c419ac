#include "EndedSessions.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <set>
#include <string>

#include "CommonUtil.h"
#include "FileIO.h"
#include "QXCryptoUtil.h"
#include "SandboxFolders.h"
#include "VAZLogger.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kEndedKind = "ended-session-";
constexpr const char* kUnseenKind = "unseen-session-";
constexpr const char* kSpareKind = "spare-session-";

// The digest a person's marks are named by: of the serial number, prefixed as for the
// fingerprint login's and the card codes' owners, so that it never hashes as a name would.
std::optional<std::string> digestOf(ByteView serialNumber) {
    if (serialNumber.empty()) return std::nullopt;
    const std::string text = "serial:" + CommonUtil::hexifiedString(serialNumber);
    return CommonUtil::stringFromData(
        QXCryptoUtil::sha1FromData(
            ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())),
        false);
}

std::optional<fs::path> markPath(ByteView serialNumber, const char* kind) {
    const auto digest = digestOf(serialNumber);
    if (!digest) return std::nullopt;
    return EndedSessions::folder() / (kind + *digest);
}

// What this run knows beside the disk, by digest.
struct RunState {
    // Ended in this run: also when the disk refused the mark.
    std::set<std::string> ended;
    // The service answered a login or a logout in this run: its word counts.
    std::set<std::string> answered;
};

RunState& run() {
    static RunState state;
    return state;
}

// Makes the folder when it is missing, with its name synced. False, logged, where it
// cannot be made (a file in its place, say).
bool makeFolder() {
    PlatformError error;
    if (FileIO::makeFolder(EndedSessions::folder(), &error)) return true;
    VAZLogger::error("The folder of the session marks cannot be made: %s",
                     error.localizedDescription.c_str());
    return false;
}

bool writeMark(ByteView serialNumber, const char* kind, const char* what) {
    const auto path = markPath(serialNumber, kind);
    if (!path) {
        VAZLogger::error("No serial number to mark the %s session with.", what);
        return false;
    }
    if (!makeFolder()) return false;
    PlatformError error;
    if (!FileIO::writeFile(*path, ByteView{}, FileIO::WriteMode::Synced, &error)) {
        VAZLogger::error("The %s session could not be marked: %s", what,
                         error.localizedDescription.c_str());
        return false;
    }
    return true;
}

// Removes the mark at `path` when there is one; whether there was.
bool removeMark(const fs::path& path, const char* what) {
    if (!FileIO::fileExists(path)) return false;
    PlatformError error;
    if (!FileIO::removeFile(path, &error))
        VAZLogger::error("The mark of an %s session could not be removed: %s", what,
                         error.localizedDescription.c_str());
    return true;
}

}  // namespace

fs::path EndedSessions::folder() {
    return SandboxFolders::library() / "Sessions";
}

bool EndedSessions::add(ByteView serialNumber) {
    if (const auto digest = digestOf(serialNumber)) {
        run().ended.insert(*digest);
        run().answered.erase(*digest);
    }
    // A rename makes no new file: the mark is kept on a disk out of inodes too.
    const auto spare = markPath(serialNumber, kSpareKind);
    const auto mark = markPath(serialNumber, kEndedKind);
    if (spare && mark && FileIO::fileExists(*spare)) {
        PlatformError error;
        if (FileIO::renameFile(*spare, *mark, &error) && FileIO::syncFolder(folder(), &error))
            return true;
        VAZLogger::error("The spare mark did not become the ended session's mark: %s",
                         error.localizedDescription.c_str());
    }
    return writeMark(serialNumber, kEndedKind, "ended");
}

void EndedSessions::keepSpare(ByteView serialNumber) {
    const auto spare = markPath(serialNumber, kSpareKind);
    if (!spare || FileIO::fileExists(*spare)) return;
    writeMark(serialNumber, kSpareKind, "open");
}

bool EndedSessions::contains(ByteView serialNumber) {
    const auto digest = digestOf(serialNumber);
    if (!digest) return false;
    if (run().ended.contains(*digest)) return true;
    if (run().answered.contains(*digest)) return false;
    if (FileIO::fileExists(folder() / (kEndedKind + *digest))) return true;
    PlatformError error;
    if (makeFolder() && FileIO::folderTakesNewFiles(folder(), &error)) return false;
    VAZLogger::error(
        "The session marks cannot be written (%s): a logout may have gone unmarked, so the "
        "session counts as ended until the PIN opens it.",
        error.localizedDescription.empty() ? "no folder" : error.localizedDescription.c_str());
    return true;
}

bool EndedSessions::seenOpen(ByteView serialNumber) {
    const auto digest = digestOf(serialNumber);
    if (!digest) return false;
    if (run().answered.contains(*digest)) return true;
    return FileIO::fileExists(folder() / (kSpareKind + *digest));
}

void EndedSessions::remove(ByteView serialNumber) {
    const auto digest = digestOf(serialNumber);
    if (!digest) return;
    run().ended.erase(*digest);
    run().answered.insert(*digest);
    removeMark(folder() / (kEndedKind + *digest), "ended");
}

bool EndedSessions::addUnseen(ByteView serialNumber) {
    return writeMark(serialNumber, kUnseenKind, "unseen");
}

bool EndedSessions::takeUnseen(ByteView serialNumber) {
    const auto path = markPath(serialNumber, kUnseenKind);
    return path && removeMark(*path, "unseen");
}

void EndedSessions::keepOnlyFor(const std::vector<Bytes>& serialNumbers) {
    std::set<std::string> kept;
    for (const Bytes& serialNumber : serialNumbers)
        if (const auto digest = digestOf(serialNumber)) kept.insert(*digest);
    const auto personOf = [](const std::string& name) -> std::optional<std::string> {
        for (const std::string kind : {kEndedKind, kUnseenKind, kSpareKind})
            if (name.starts_with(kind)) return name.substr(kind.size());
        return std::nullopt;
    };
    const auto entriesOf = [](const fs::path& where) {
        std::vector<fs::path> entries;
        std::error_code error;
        for (fs::directory_iterator entry(where, error), end; !error && entry != end;
             entry.increment(error))
            entries.push_back(entry->path());
        return entries;
    };
    std::size_t changed = 0;
    // Marks of an earlier version, in the Library folder itself.
    for (const fs::path& path : entriesOf(SandboxFolders::library())) {
        const auto person = personOf(path.filename().string());
        if (!person) continue;
        std::error_code error;
        if (!kept.contains(*person)) {
            fs::remove(path, error);
        } else if (makeFolder()) {
            fs::rename(path, folder() / path.filename(), error);
        }
        if (error)
            VAZLogger::error("A session mark of before could not be tidied: %s",
                             error.message().c_str());
        ++changed;
    }
    // Marks of people gone, and a probe a kill left behind.
    for (const fs::path& path : entriesOf(folder())) {
        const auto person = personOf(path.filename().string());
        if (person && kept.contains(*person)) continue;
        PlatformError failure;
        if (!FileIO::removeFile(path, &failure))
            VAZLogger::error("A session mark of nobody here could not be removed: %s",
                             failure.localizedDescription.c_str());
        ++changed;
    }
    if (changed == 0) return;
    VAZLogger::info("%zu session mark(s) of people no longer here, or of before, tidied.", changed);
    FileIO::syncFolder(folder());
    FileIO::syncFolder(SandboxFolders::library());
}

void EndedSessions::resetForTesting() {
    run() = RunState{};
}
