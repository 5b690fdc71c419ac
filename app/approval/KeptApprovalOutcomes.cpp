#include "KeptApprovalOutcomes.h"

#include <filesystem>
#include <map>
#include <system_error>

#include "CommonUtil.h"
#include "FileIO.h"
#include "JsonOwner.h"
#include "QXCryptoUtil.h"
#include "SandboxFolders.h"
#include "UserManager.h"
#include "VAZLogger.h"

namespace fs = std::filesystem;

namespace {

using KeptOutcome = KeptApprovalOutcomes::Outcome;

std::string digestOf(const std::string& text) {
    return CommonUtil::stringFromData(
               QXCryptoUtil::sha1FromData(
                   ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())),
               false)
        .value_or("");
}

fs::path outcomesFolder() {
    return SandboxFolders::library() / "Outcomes";
}

// Named by the digest of the assignment's id: the service's id never makes a path.
fs::path outcomePath(const std::string& requestId) {
    return outcomesFolder() / ("outcome-" + digestOf("request:" + requestId) + ".json");
}

std::string outcomeJson(const KeptOutcome& outcome) {
    const Json root(cJSON_CreateObject());
    cJSON_AddStringToObject(root.get(), "person", outcome.person.c_str());
    cJSON_AddStringToObject(root.get(), "request", outcome.requestId.c_str());
    cJSON_AddStringToObject(root.get(), "payload", outcome.payload.c_str());
    cJSON_AddBoolToObject(root.get(), "approvalMayHaveGone", outcome.approvalMayHaveGone);
    cJSON_AddBoolToObject(root.get(), "cancelMayHaveGone", outcome.cancelMayHaveGone);
    cJSON_AddBoolToObject(root.get(), "endWhenWaiting", outcome.endWhenWaiting);
    char* printed = cJSON_PrintUnformatted(root.get());
    std::string text = printed ? printed : "";
    cJSON_free(printed);
    return text;
}

std::optional<KeptOutcome> outcomeFromJson(std::string_view text) {
    const Json root = parseJson(text);
    if (!root || !cJSON_IsObject(root.get())) return std::nullopt;
    const auto item = [&](const char* name) {
        return cJSON_GetObjectItemCaseSensitive(root.get(), name);
    };
    const cJSON* person = item("person");
    const cJSON* request = item("request");
    const cJSON* payload = item("payload");
    if (!cJSON_IsString(person) || !cJSON_IsString(request) || !cJSON_IsString(payload))
        return std::nullopt;
    KeptOutcome outcome;
    outcome.person = person->valuestring;
    outcome.requestId = request->valuestring;
    outcome.payload = payload->valuestring;
    outcome.approvalMayHaveGone = cJSON_IsTrue(item("approvalMayHaveGone"));
    outcome.cancelMayHaveGone = cJSON_IsTrue(item("cancelMayHaveGone"));
    // Records written before the flag ended what they found waiting.
    outcome.endWhenWaiting = !cJSON_IsFalse(item("endWhenWaiting"));
    if (outcome.person.empty() || outcome.requestId.empty() || outcome.payload.empty())
        return std::nullopt;
    return outcome;
}

// What this run knows, by assignment: read from the disk once, and what the disk refused.
struct KeptState {
    fs::path folder;
    bool read = false;
    std::map<std::string, KeptOutcome> kept;

    void follow() {
        const fs::path now = outcomesFolder();
        if (read && now == folder) return;
        folder = now;
        read = true;
        kept.clear();
        std::error_code error;
        if (!fs::is_directory(folder, error)) return;
        FileIO::removeInterruptedWrites(folder);
        for (const auto& entry : fs::directory_iterator(folder, error)) {
            if (!entry.path().filename().string().starts_with("outcome-")) continue;
            const auto bytes = FileIO::readFile(entry.path());
            if (!bytes) continue;
            const auto outcome = outcomeFromJson(
                std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
            if (!outcome) {
                VAZLogger::error("A kept approval outcome cannot be read; it is left as it is.");
                continue;
            }
            kept[outcome->requestId] = *outcome;
        }
    }
};

KeptState& keptState() {
    static KeptState state;
    return state;
}

}  // namespace

std::optional<std::string> KeptApprovalOutcomes::personKey(
    const std::optional<Bytes>& serialNumber) {
    if (!serialNumber || serialNumber->empty()) return std::nullopt;
    return digestOf("serial:" + CommonUtil::hexifiedString(*serialNumber));
}

std::optional<std::string> KeptApprovalOutcomes::currentPerson() {
    const auto user = UserManager::sharedManager()->currentUser();
    return user ? personKey(user->midSerialNumber) : std::nullopt;
}

bool KeptApprovalOutcomes::keep(const Outcome& outcome) {
    auto& state = keptState();
    state.follow();
    state.kept[outcome.requestId] = outcome;
    std::error_code ignored;
    fs::create_directories(outcomesFolder(), ignored);
    const std::string text = outcomeJson(outcome);
    PlatformError error;
    if (!FileIO::writeFile(
            outcomePath(outcome.requestId),
            ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
            FileIO::WriteMode::Atomically, &error)) {
        VAZLogger::error("An approval whose outcome is not known could not be kept: %s",
                         error.localizedDescription.c_str());
        return false;
    }
    FileIO::syncFolder(outcomesFolder());
    return true;
}

std::vector<KeptApprovalOutcomes::Outcome> KeptApprovalOutcomes::of(const std::string& person) {
    auto& state = keptState();
    state.follow();
    std::vector<Outcome> found;
    for (const auto& [id, outcome] : state.kept)
        if (outcome.person == person) found.push_back(outcome);
    return found;
}

bool KeptApprovalOutcomes::holds(const std::string& requestId) {
    auto& state = keptState();
    state.follow();
    return state.kept.contains(requestId);
}

void KeptApprovalOutcomes::forget(const std::string& requestId) {
    auto& state = keptState();
    state.follow();
    state.kept.erase(requestId);
    const fs::path path = outcomePath(requestId);
    if (!FileIO::fileExists(path)) return;
    PlatformError error;
    if (!FileIO::removeFile(path, &error))
        VAZLogger::error("A told approval outcome could not be forgotten on the disk: %s",
                         error.localizedDescription.c_str());
}

void KeptApprovalOutcomes::resetForTesting() {
    keptState() = KeptState();
}
