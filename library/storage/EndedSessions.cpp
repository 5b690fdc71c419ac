#include "EndedSessions.h"

#include <filesystem>
#include <optional>
#include <string>

#include "CommonUtil.h"
#include "FileIO.h"
#include "QXCryptoUtil.h"
#include "SandboxFolders.h"
#include "VAZLogger.h"

namespace {

// The mark's file: the digest of the serial number, prefixed as for the fingerprint login's
// and the card codes' owners, so that it never hashes as a name would.
std::optional<std::filesystem::path> markPath(ByteView serialNumber,
                                              const char* kind = "ended-session-") {
    if (serialNumber.empty()) return std::nullopt;
    const std::string text = "serial:" + CommonUtil::hexifiedString(serialNumber);
    const auto digest = CommonUtil::stringFromData(
        QXCryptoUtil::sha1FromData(
            ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())),
        false);
    if (!digest) return std::nullopt;
    return SandboxFolders::library() / (kind + *digest);
}

}  // namespace

bool EndedSessions::add(ByteView serialNumber) {
    const auto path = markPath(serialNumber);
    if (!path) {
        VAZLogger::error("No serial number to mark the ended session with.");
        return false;
    }
    PlatformError error;
    if (!FileIO::writeFile(*path, ByteView{}, FileIO::WriteMode::InPlace, &error)) {
        VAZLogger::error("The ended session could not be marked: %s",
                         error.localizedDescription.c_str());
        return false;
    }
    return true;
}

bool EndedSessions::contains(ByteView serialNumber) {
    const auto path = markPath(serialNumber);
    return path && FileIO::fileExists(*path);
}

void EndedSessions::remove(ByteView serialNumber) {
    const auto path = markPath(serialNumber);
    if (!path || !FileIO::fileExists(*path)) return;
    PlatformError error;
    if (!FileIO::removeFile(*path, &error))
        VAZLogger::error("The mark of an ended session could not be removed: %s",
                         error.localizedDescription.c_str());
}

namespace {

constexpr const char* kUnseenKind = "unseen-session-";

}  // namespace

bool EndedSessions::addUnseen(ByteView serialNumber) {
    const auto path = markPath(serialNumber, kUnseenKind);
    PlatformError error;
    if (!path || !FileIO::writeFile(*path, ByteView{}, FileIO::WriteMode::InPlace, &error)) {
        VAZLogger::error("The unseen session could not be marked: %s",
                         path ? error.localizedDescription.c_str() : "no serial number");
        return false;
    }
    return true;
}

bool EndedSessions::takeUnseen(ByteView serialNumber) {
    const auto path = markPath(serialNumber, kUnseenKind);
    if (!path || !FileIO::fileExists(*path)) return false;
    PlatformError error;
    if (!FileIO::removeFile(*path, &error))
        VAZLogger::error("The mark of an unseen session could not be removed: %s",
                         error.localizedDescription.c_str());
    return true;
}
