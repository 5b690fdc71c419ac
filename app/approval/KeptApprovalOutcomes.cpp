#include "KeptApprovalOutcomes.h"

#include <charconv>
#include <filesystem>
#include <map>
#include <system_error>

#include "CommonUtil.h"
#include "DataProtection.h"
#include "JsonOwner.h"
#include "KeptRecords.h"
#include "QXS2ccRequest.h"
#include "QXSDaruIdentityRequest.h"
#include "QXSDaruIdentityRequestCallback.h"
#include "QXSignRequest.h"
#include "ServerErrorCode.h"
#include "UserManager.h"
#include "VAZLogger.h"

namespace fs = std::filesystem;

namespace {

using KeptOutcome = KeptApprovalOutcomes::Outcome;
using Kind = KeptApprovalOutcomes::Kind;

// What a record's kind is called in its text.
constexpr std::pair<Kind, const char*> kKindNames[] = {{Kind::Pushed, "pushed"},
                                                       {Kind::Fetched, "fetched"},
                                                       {Kind::WebPage, "web"},
                                                       {Kind::OtherApp, "app"}};

const char* nameOfKind(Kind kind) {
    for (const auto& [known, name] : kKindNames)
        if (known == kind) return name;
    return "pushed";
}

std::optional<Kind> kindNamed(std::string_view name) {
    for (const auto& [known, named] : kKindNames)
        if (name == named) return known;
    return std::nullopt;
}

// The session of a request is sealed for that request's record alone.
std::string sessionIdentity(const std::string& requestId) {
    return "approval-outcome:" + requestId;
}

std::string outcomeJson(const KeptOutcome& outcome) {
    const Json root(cJSON_CreateObject());
    cJSON* object = root.get();
    cJSON_AddStringToObject(object, "request", outcome.requestId.c_str());
    cJSON_AddStringToObject(object, "kind", nameOfKind(outcome.kind));
    if (!outcome.payload.empty())
        cJSON_AddStringToObject(object, "payload", outcome.payload.c_str());
    cJSON_AddBoolToObject(object, "approvalMayHaveGone", outcome.approvalMayHaveGone);
    cJSON_AddBoolToObject(object, "cancelMayHaveGone", outcome.cancelMayHaveGone);
    cJSON_AddBoolToObject(object, "endWhenWaiting", outcome.endWhenWaiting);
    cJSON_AddBoolToObject(object, "byPush", outcome.byPush);
    if (outcome.name.text) cJSON_AddStringToObject(object, "text", outcome.name.text->c_str());
    cJSON_AddStringToObject(object, "amount", std::to_string(outcome.name.amount).c_str());
    if (outcome.name.currency)
        cJSON_AddStringToObject(object, "currency", outcome.name.currency->c_str());
    cJSON_AddBoolToObject(object, "payment", outcome.name.payment);
    if (const auto& service = outcome.service) {
        cJSON* request = cJSON_AddObjectToObject(object, "service");
        cJSON_AddStringToObject(request, "address", service->answerAddress.c_str());
        if (service->policyId)
            cJSON_AddStringToObject(request, "policy", service->policyId->c_str());
        if (service->userAgent)
            cJSON_AddStringToObject(request, "userAgent", service->userAgent->c_str());
        if (service->returnAddress)
            cJSON_AddStringToObject(request, "returnAddress", service->returnAddress->c_str());
        if (service->session) {
            // The session answers for the request at the service: sealed where the
            // keychain protects the data key, as the users' keys are.
            auto& protection = DataProtection::shared();
            const ByteView plain(reinterpret_cast<const std::uint8_t*>(service->session->data()),
                                 service->session->size());
            if (protection.sealsNewValues()) {
                const auto sealed = protection.seal(plain, sessionIdentity(outcome.requestId));
                if (!sealed) return {};
                cJSON_AddStringToObject(request, "sealedSession",
                                        CommonUtil::hexifiedString(*sealed).c_str());
            } else {
                cJSON_AddStringToObject(request, "session", service->session->c_str());
            }
        }
    }
    char* printed = cJSON_PrintUnformatted(object);
    std::string text = printed ? printed : "";
    cJSON_free(printed);
    return text;
}

std::optional<std::string> textOf(const cJSON* object, const char* name) {
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, name);
    if (!cJSON_IsString(item) || !item->valuestring) return std::nullopt;
    return std::string(item->valuestring);
}

std::optional<KeptOutcome> outcomeFromJson(const std::string& person, std::string_view text) {
    const Json root = parseJson(text);
    if (!root || !cJSON_IsObject(root.get())) return std::nullopt;
    const cJSON* object = root.get();
    KeptOutcome outcome;
    outcome.person = person;
    const auto request = textOf(object, "request");
    const auto kind = kindNamed(textOf(object, "kind").value_or(""));
    if (!request || request->empty() || !kind) return std::nullopt;
    outcome.requestId = *request;
    outcome.kind = *kind;
    outcome.payload = textOf(object, "payload").value_or("");
    const auto flag = [object](const char* name) {
        return cJSON_IsTrue(cJSON_GetObjectItemCaseSensitive(object, name));
    };
    outcome.approvalMayHaveGone = flag("approvalMayHaveGone");
    outcome.cancelMayHaveGone = flag("cancelMayHaveGone");
    outcome.endWhenWaiting = flag("endWhenWaiting");
    outcome.byPush = flag("byPush");
    outcome.name.text = textOf(object, "text");
    outcome.name.currency = textOf(object, "currency");
    outcome.name.payment = flag("payment");
    // The amount is checked whole: a record that says otherwise is no record of ours.
    const auto amount = textOf(object, "amount").value_or("0");
    const auto [end, error] =
        std::from_chars(amount.data(), amount.data() + amount.size(), outcome.name.amount);
    if (error != std::errc() || end != amount.data() + amount.size() || outcome.name.amount < 0)
        return std::nullopt;
    if (*kind == Kind::Pushed && outcome.payload.empty()) return std::nullopt;
    if (*kind == Kind::WebPage || *kind == Kind::OtherApp) {
        const cJSON* service = cJSON_GetObjectItemCaseSensitive(object, "service");
        const auto address = cJSON_IsObject(service) ? textOf(service, "address") : std::nullopt;
        if (!address || address->empty()) return std::nullopt;
        KeptApprovalOutcomes::ServiceRequest request;
        request.answerAddress = *address;
        request.policyId = textOf(service, "policy");
        request.userAgent = textOf(service, "userAgent");
        request.returnAddress = textOf(service, "returnAddress");
        request.session = textOf(service, "session");
        if (const auto sealed = textOf(service, "sealedSession")) {
            const auto bytes = CommonUtil::dataFromHexString(*sealed);
            PlatformError error;
            const auto opened =
                DataProtection::shared().open(bytes, sessionIdentity(outcome.requestId), &error);
            if (opened) {
                request.session = std::string(opened->begin(), opened->end());
            } else {
                // Looked up without its session, the request is told as not known.
                VAZLogger::error("A kept request's session does not open: %s",
                                 error.localizedDescription.c_str());
            }
        }
        outcome.service = std::move(request);
    }
    return outcome;
}

// What this run knows, by request: read from the disk once, and what the disk refused.
struct KeptState {
    fs::path folder;
    bool read = false;
    std::map<std::string, KeptOutcome> kept;
    std::uint64_t versions = 0;

    void follow() {
        const KeptRecords& records = KeptRecords::approvalOutcomes();
        const fs::path now = records.folder();
        if (read && now == folder) return;
        folder = now;
        read = true;
        kept.clear();
        for (const auto& [person, item] : records.records()) {
            const auto text = records.read(person, item);
            const auto outcome = text ? outcomeFromJson(person, *text) : std::nullopt;
            if (!outcome || KeptRecords::itemKeyOf(outcome->requestId) != item) {
                VAZLogger::error("A kept approval outcome cannot be read; it is left as it is.");
                continue;
            }
            kept[outcome->requestId] = *outcome;
            kept[outcome->requestId].version = ++versions;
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
    if (!serialNumber) return std::nullopt;
    return KeptRecords::personKeyOf(*serialNumber);
}

std::optional<std::string> KeptApprovalOutcomes::currentPerson() {
    const auto user = UserManager::sharedManager()->currentUser();
    return user ? personKey(user->midSerialNumber) : std::nullopt;
}

KeptApprovalOutcomes::Name KeptApprovalOutcomes::nameOf(const QXSignRequest* request) {
    Name name;
    if (!request) return name;
    if (request->text && !request->text->empty()) name.text = request->text;
    name.amount = request->amount;
    name.currency = request->currency;
    name.payment = request->type == QXS2ccRequest::kTypePayment || request->amount != 0;
    return name;
}

bool KeptApprovalOutcomes::keep(const Outcome& outcome) {
    auto& state = keptState();
    state.follow();
    state.kept[outcome.requestId] = outcome;
    state.kept[outcome.requestId].version = ++state.versions;
    const std::string text = outcomeJson(outcome);
    if (text.empty()) {
        VAZLogger::error("An approval whose outcome is not known could not be written down.");
        return false;
    }
    const KeptRecords& records = KeptRecords::approvalOutcomes();
    if (!records.write(outcome.person, KeptRecords::itemKeyOf(outcome.requestId), text)) {
        VAZLogger::error("An approval whose outcome is not known could not be kept.");
        return false;
    }
    // The next one finds room on a disk that by then makes no new file.
    records.keepSpare(outcome.person);
    return true;
}

namespace {

// Hears the outcome of a web page's or another app's approval, or cancel, before its screen:
// what the service said ends what was kept of the request; a failure without its word
// leaves it kept, unless it was the approval's own and surely never went.
class KeptUntilHeard : public QXSDaruIdentityRequestCallback {
  public:
    KeptUntilHeard(std::string requestId, bool approval, bool keptBefore,
                   std::shared_ptr<QXSDaruIdentityRequestCallback> target)
        : requestId_(std::move(requestId)),
          approval_(approval),
          keptBefore_(keptBefore),
          target_(std::move(target)) {}

    void daruIdentityRequestSuccess(const std::string& response) override {
        KeptApprovalOutcomes::forget(requestId_);
        target_->daruIdentityRequestSuccess(response);
    }
    void daruIdentityRequestFailure(const std::optional<std::string>& message,
                                    const std::optional<std::string>& heading,
                                    std::int32_t errorCode) override {
        const bool unanswered = errorCode == ServerErrorCode::LocalFailure;
        // An approval that surely did not go out took nothing, unless one before it lost
        // its answer.
        const bool neverWent =
            approval_ && !keptBefore_ && message == QXSDaruIdentityRequest::kNetworkFailureText;
        if (!unanswered || neverWent) KeptApprovalOutcomes::forget(requestId_);
        target_->daruIdentityRequestFailure(message, heading, errorCode);
    }
    void daruIdentityRequestRefused(std::int32_t errorCode,
                                    const std::optional<std::string>& message,
                                    const std::optional<std::string>& heading) override {
        KeptApprovalOutcomes::forget(requestId_);
        target_->daruIdentityRequestRefused(errorCode, message, heading);
    }
    void daruIdentityRequestAnswered(const AnsweredRequest& answered) override {
        KeptApprovalOutcomes::forget(requestId_);
        target_->daruIdentityRequestAnswered(answered);
    }
    void daruIdentityRequestEstablishNewSMSSession() override {
        // The approval waits for the text message, parked: nothing went.
        if (approval_ && !keptBefore_) KeptApprovalOutcomes::forget(requestId_);
        target_->daruIdentityRequestEstablishNewSMSSession();
    }

  private:
    const std::string requestId_;
    const bool approval_;
    const bool keptBefore_;
    const std::shared_ptr<QXSDaruIdentityRequestCallback> target_;
};

}  // namespace

std::shared_ptr<QXSDaruIdentityRequestCallback> KeptApprovalOutcomes::keptUntilHeard(
    const QXSignRequest& request, bool approval,
    std::shared_ptr<QXSDaruIdentityRequestCallback> target) {
    if (!request.requestId || request.requestId->empty()) return target;
    const bool keptBefore = holds(*request.requestId);
    if (approval) keepServiceApproval(request);
    return std::make_shared<KeptUntilHeard>(*request.requestId, approval, keptBefore,
                                            std::move(target));
}

bool KeptApprovalOutcomes::keepServiceApproval(const QXSignRequest& request) {
    const auto person = currentPerson();
    if (!person || !request.requestId || request.requestId->empty() || !request.responseUrl) {
        VAZLogger::error("An approval that goes cannot be kept to be looked up.");
        return false;
    }
    Outcome outcome;
    outcome.person = *person;
    outcome.requestId = *request.requestId;
    outcome.kind =
        request.source == QXSignRequest::kSourceAppToApp ? Kind::OtherApp : Kind::WebPage;
    ServiceRequest service;
    service.policyId = request.policyId;
    service.answerAddress = *request.responseUrl;
    service.userAgent = request.userAgent;
    service.returnAddress = request.bxRespUrl;
    service.session = request.sessionCookie;
    outcome.service = std::move(service);
    outcome.name = nameOf(&request);
    outcome.approvalMayHaveGone = true;
    outcome.endWhenWaiting = false;
    outcome.byPush = false;
    return keep(outcome);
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

std::optional<KeptApprovalOutcomes::Outcome> KeptApprovalOutcomes::find(
    const std::string& requestId) {
    auto& state = keptState();
    state.follow();
    const auto found = state.kept.find(requestId);
    if (found == state.kept.end()) return std::nullopt;
    return found->second;
}

void KeptApprovalOutcomes::forget(const std::string& requestId) {
    auto& state = keptState();
    state.follow();
    const auto found = state.kept.find(requestId);
    if (found == state.kept.end()) return;
    KeptRecords::approvalOutcomes().remove(found->second.person, KeptRecords::itemKeyOf(requestId));
    state.kept.erase(found);
}

void KeptApprovalOutcomes::resetForTesting() {
    keptState() = KeptState();
}
