/*
 * Remembers an answer (an approval or a cancel) sent to a service until its outcome is known, so
 * that a later run can still ask about it. A record lives twice: in a map this run holds, and as
 * sealed JSON text in KeptRecords, filed by person and request. Calls that read or change what is
 * kept run follow() first, which loads the map when the folder is new to it. For a service answer,
 * keptUntilHeard() writes the record and wraps the caller's callback; the wrapper forgets the
 * record once the service has spoken. Nothing here locks the map, so callers must stay on one
 * thread.
 */
#include "KeptApprovalOutcomes.h"

#include <charconv>
#include <filesystem>
#include <map>
#include <system_error>

#include "Assignment2ccRequest.h"
#include "CDUser.h"
#include "CommonUtil.h"
#include "DataProtection.h"
#include "JsonOwner.h"
#include "KeptRecords.h"
#include "QXS2ccRequest.h"
#include "QXSDaruIdentityRequest.h"
#include "QXSDaruIdentityRequestCallback.h"
#include "QXSignRequest.h"
#include "SecretWipe.h"
#include "ServerErrorCode.h"
#include "UserManager.h"
#include "VAZLogger.h"

namespace fs = std::filesystem;

namespace {

using KeptOutcome = KeptApprovalOutcomes::Outcome;
using Kind = KeptApprovalOutcomes::Kind;

// What a record's kind is called in its text.
using Learnt = KeptApprovalOutcomes::Outcome::Learnt;

// These words lie in stored records. If one is changed, outcomeFromJson() refuses older records
// that hold it, and follow() then removes them from the disk.
constexpr std::pair<Learnt, const char*> kLearntNames[] = {{Learnt::Approved, "approved"},
                                                           {Learnt::Cancelled, "cancelled"},
                                                           {Learnt::Expired, "expired"},
                                                           {Learnt::Unknown, "unknown"}};

// A new kind needs a row here. Without one, nameOfKind() writes it as "pushed", and the reader
// takes it for a pushed request or, when it has no payload, refuses it.
constexpr std::pair<Kind, const char*> kKindNames[] = {{Kind::Pushed, "pushed"},
                                                       {Kind::Fetched, "fetched"},
                                                       {Kind::WebPage, "web"},
                                                       {Kind::OtherApp, "app"}};

const char* nameOfKind(Kind kind) {
    for (const auto& [known, name] : kKindNames)
        if (known == kind) return name;
    return "pushed";
}

// Gives no default, unlike nameOfKind(): the kind decides which other parts a record must carry,
// so an unknown or absent word has to reject the record and not pass as some other kind.
std::optional<Kind> kindNamed(std::string_view name) {
    for (const auto& [known, named] : kKindNames)
        if (name == named) return known;
    return std::nullopt;
}

// A record is sealed for its person and its request alone: moved to another's name, it
// does not open.
std::string recordIdentity(const std::string& person, const std::string& requestId) {
    // Sealing and opening must both use this same text. Person "ab" and request "17" give
    // "kept-approval:ab:17"; with another prefix or order, records already on the disk would no
    // longer open.
    return "kept-approval:" + person + ":" + requestId;
}

// The key a person's records are sealed under, derived from the challenge request key only
// their enrolment holds; none when that key cannot be read now.
std::optional<Bytes> recordKeyOf(const std::string& person) {
    const auto users = UserManager::sharedManager()->getAllUsers();
    if (!users) return std::nullopt;
    for (const auto& user : *users) {
        // Records know a person by the key made from their serial number, so that key is made for
        // the stored users in turn until one matches. A user without a serial number has no key
        // and matches nobody.
        if (!user || KeptApprovalOutcomes::personKey(user->midSerialNumber) != person) continue;
        if (!user->midChallengeRequestKey) return std::nullopt;
        // The label is part of the derivation: with another label the key differs, and the records
        // already sealed with this one stay shut.
        return DataProtection::derivedKey(*user->midChallengeRequestKey, "kept approval records");
    }
    return std::nullopt;
}

// Writes the fields outcomeFromJson() reads back, so the two must change together. The person is
// not among them: the reader is told whose record it is, and the seal ties the text to that
// person.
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
    // Written as text because cJSON holds numbers as doubles, which are exact for whole numbers
    // only up to 2^53; the reader parses the digits back as an integer.
    cJSON_AddStringToObject(object, "amount", std::to_string(outcome.name.amount).c_str());
    if (outcome.name.currency)
        cJSON_AddStringToObject(object, "currency", outcome.name.currency->c_str());
    cJSON_AddBoolToObject(object, "payment", outcome.name.payment);
    // Left out while nothing has been learnt, which the reader can so tell from Learnt::Unknown,
    // an outcome that was learnt and is written as "unknown".
    if (outcome.learnt) {
        for (const auto& [learnt, name] : kLearntNames)
            if (learnt == *outcome.learnt) cJSON_AddStringToObject(object, "learnt", name);
    }
    // Written for an answer that goes to a service address. Optional parts are left out when
    // absent, so that they come back as absent and not as empty text.
    if (const auto& service = outcome.service) {
        cJSON* request = cJSON_AddObjectToObject(object, "service");
        cJSON_AddStringToObject(request, "address", service->answerAddress.c_str());
        if (service->policyId)
            cJSON_AddStringToObject(request, "policy", service->policyId->c_str());
        if (service->userAgent)
            cJSON_AddStringToObject(request, "userAgent", service->userAgent->c_str());
        if (service->returnAddress)
            cJSON_AddStringToObject(request, "returnAddress", service->returnAddress->c_str());
        if (service->session)
            cJSON_AddStringToObject(request, "session", service->session->c_str());
    }
    if (const auto& own = outcome.ownChallenge) {
        cJSON* assignment = cJSON_AddObjectToObject(object, "ownChallenge");
        cJSON_AddStringToObject(assignment, "assignment", own->assignmentJson.c_str());
        cJSON_AddStringToObject(assignment, "policy", std::to_string(own->policy3d).c_str());
        if (own->controlCode3d)
            cJSON_AddStringToObject(assignment, "controlCode", own->controlCode3d->c_str());
        // The challenge and its id are raw bytes and may hold a zero, which would cut a C string
        // short, so they go as hexadecimal text.
        cJSON_AddStringToObject(assignment, "challengeId",
                                CommonUtil::hexifiedString(own->challengeId).c_str());
        cJSON_AddStringToObject(assignment, "challenge",
                                CommonUtil::hexifiedString(own->challenge).c_str());
    }
    // cJSON returns null when it cannot print. The empty text that follows from this is taken as a
    // failure by sealedRecord(), so no empty record is sealed.
    char* printed = cJSON_PrintUnformatted(object);
    std::string text = printed ? printed : "";
    cJSON_free(printed);
    return text;
}

// cJSON's look-up gives null for a missing name, and its type test is false for null, so an absent
// field and one of another type both come back as none.
std::optional<std::string> textOf(const cJSON* object, const char* name) {
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, name);
    if (!cJSON_IsString(item) || !item->valuestring) return std::nullopt;
    return std::string(item->valuestring);
}

// Rebuilds an outcome, or gives none when a part its kind depends on is missing or malformed.
// Refusal is for the whole record: follow() removes what is refused here, so a stricter check also
// deletes stored records that fail it.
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
    // A flag that is absent, or is not a JSON true, reads as false, so a record written without
    // one still loads.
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
    // No word means nothing was learnt yet. A word outside the table refuses the record, since
    // reading it as not learnt would have the request asked about again.
    if (const auto learnt = textOf(object, "learnt")) {
        for (const auto& [known, name] : kLearntNames)
            if (*learnt == name) outcome.learnt = known;
        if (!outcome.learnt) return std::nullopt;
    }
    // The amount is checked whole: a record that says otherwise is no record of ours.
    const auto amount = textOf(object, "amount").value_or("0");
    // from_chars stops at the first character that does not fit, so the end is compared too: "125"
    // passes, "12x" stops at the x and is refused, "" is an error, and "-5" parses but fails the
    // check for a negative amount.
    const auto [end, error] =
        std::from_chars(amount.data(), amount.data() + amount.size(), outcome.name.amount);
    if (error != std::errc() || end != amount.data() + amount.size() || outcome.name.amount < 0)
        return std::nullopt;
    // A pushed assignment is fetched again by its payload, so a record without one could not be
    // looked up.
    if (*kind == Kind::Pushed && outcome.payload.empty()) return std::nullopt;
    if (const cJSON* own = cJSON_GetObjectItemCaseSensitive(object, "ownChallenge");
        cJSON_IsObject(own)) {
        // The own challenge is optional, but whole when present: a policy that is not a full
        // number, or an empty assignment, id or challenge, refuses the record. The control code
        // may be missing.
        KeptApprovalOutcomes::OwnChallenge challenge;
        challenge.assignmentJson = textOf(own, "assignment").value_or("");
        const auto policy = textOf(own, "policy").value_or("0");
        const auto [policyEnd, policyError] =
            std::from_chars(policy.data(), policy.data() + policy.size(), challenge.policy3d);
        challenge.controlCode3d = textOf(own, "controlCode");
        challenge.challengeId =
            CommonUtil::dataFromHexString(textOf(own, "challengeId").value_or(""));
        challenge.challenge = CommonUtil::dataFromHexString(textOf(own, "challenge").value_or(""));
        if (policyError != std::errc() || policyEnd != policy.data() + policy.size() ||
            challenge.assignmentJson.empty() || challenge.challengeId.empty() ||
            challenge.challenge.empty())
            return std::nullopt;
        outcome.ownChallenge = std::move(challenge);
    }
    // These two kinds are asked about at the service's address, so that address must be there. A
    // fetched assignment passes this point with neither a payload nor an own challenge.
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
        outcome.service = std::move(request);
    }
    return outcome;
}

using RecordKey = std::pair<std::string, std::string>;

// What this run knows, by person and request: read from the disk once, and what the disk
// refused.
struct KeptState {
    fs::path folder;
    bool read = false;
    std::map<RecordKey, KeptOutcome> kept;
    std::uint64_t versions = 0;

    // Loads the records once per folder: later calls return at the first test until the folder
    // changes, when the map is cleared and read anew. A record skipped here because its person's
    // key could not be read is therefore not tried again by the next call.
    void follow() {
        const KeptRecords& records = KeptRecords::approvalOutcomes();
        const fs::path now = records.folder();
        if (read && now == folder) return;
        folder = now;
        read = true;
        kept.clear();
        // Holds the key found for a person, or the failure to find one, so that a person with
        // several records costs one search and one derivation.
        std::map<std::string, std::optional<Bytes>> keys;
        for (const auto& [person, item] : records.records()) {
            auto found = keys.find(person);
            if (found == keys.end()) found = keys.emplace(person, recordKeyOf(person)).first;
            const auto& key = found->second;
            // Nobody stored has this key, or their keys cannot be read now: left for a
            // start that can read them.
            if (!key) {
                VAZLogger::error(
                    "A kept approval outcome's person cannot be read now; it is "
                    "left as it is.");
                continue;
            }
            // A record the storage does not believe is set aside there, and logged.
            const auto text = records.read(person, item);
            if (!text) continue;
            const auto outcome = opened(*key, person, item, *text);
            if (!outcome) {
                // Not a record this device wrote for this person: it tells nothing.
                VAZLogger::error(
                    "A kept approval outcome is not one of this person's; it is "
                    "removed unread.");
                // Only a record that was read, and whose person's key is at hand, gets this far,
                // so a key that is merely unavailable does not lead to a removal.
                records.remove(person, item);
                continue;
            }
            auto& slot = kept[{person, outcome->requestId}];
            slot = *outcome;
            // Versions are not stored; they are dealt out as records load or are kept. The counter
            // is not set back when the folder changes, so within a run a higher number means a
            // later keeping.
            slot.version = ++versions;
        }
        // The derived keys are needed only for the loop above, which leaves a bad record with
        // continue and not return, so that this wipe is still reached.
        for (auto& [person, key] : keys) wipeSecret(key);
    }

    // The record `text` of `person` under the name `item`, if it opens as one sealed for
    // that person and a request of that name.
    static std::optional<KeptOutcome> opened(const Bytes& key, const std::string& person,
                                             const std::string& item, const std::string& text) {
        // The wrapper's request id lies in the open, as it is needed before the seal can be
        // opened. It is checked three times: against the name the record is filed under, as part
        // of the sealed identity, and against the id inside.
        const Json wrapper = parseJson(text);
        const auto requestId = wrapper ? textOf(wrapper.get(), "request") : std::nullopt;
        const auto sealed = wrapper ? textOf(wrapper.get(), "sealed") : std::nullopt;
        if (!requestId || !sealed || KeptRecords::itemKeyOf(*requestId) != item)
            return std::nullopt;
        auto plain = DataProtection::openWith(key, CommonUtil::dataFromHexString(*sealed),
                                              recordIdentity(person, *requestId));
        if (!plain) return std::nullopt;
        const std::string inner(plain->begin(), plain->end());
        // The opened bytes are wiped as soon as they are copied; the copy in inner is what gets
        // parsed.
        wipeSecret(*plain);
        auto outcome = outcomeFromJson(person, inner);
        if (outcome && outcome->requestId != *requestId) return std::nullopt;
        return outcome;
    }
};

// Built at the first call and kept for the rest of the run, so the functions below share one map
// and one version counter.
KeptState& keptState() {
    static KeptState state;
    return state;
}

// The record's text as it lies on the disk: the request's id, for the name's sake, and
// the rest sealed for its person and request.
std::optional<std::string> sealedRecord(const KeptOutcome& outcome) {
    // Without the person's key nothing can be sealed, and no unsealed text is given instead:
    // keep() then reports that the record could not be written.
    auto key = recordKeyOf(outcome.person);
    if (!key) return std::nullopt;
    std::string plain = outcomeJson(outcome);
    const auto sealed =
        plain.empty()
            ? std::nullopt
            : DataProtection::sealWith(
                  *key, ByteView(reinterpret_cast<const std::uint8_t*>(plain.data()), plain.size()),
                  recordIdentity(outcome.person, outcome.requestId));
    // The plain text and the key are wiped before the result is looked at, so a failed sealing
    // clears them as well.
    wipeSecret(plain);
    wipeSecret(key);
    if (!sealed) return std::nullopt;
    const Json root(cJSON_CreateObject());
    cJSON_AddStringToObject(root.get(), "request", outcome.requestId.c_str());
    cJSON_AddStringToObject(root.get(), "sealed", CommonUtil::hexifiedString(*sealed).c_str());
    char* printed = cJSON_PrintUnformatted(root.get());
    std::string text = printed ? printed : "";
    cJSON_free(printed);
    return text;
}

}  // namespace

std::optional<std::string> KeptApprovalOutcomes::personKey(
    const std::optional<Bytes>& serialNumber) {
    if (!serialNumber) return std::nullopt;
    return KeptRecords::personKeyOf(*serialNumber);
}

// None when nobody is the current user or that user has no serial number; callers then keep
// nothing.
std::optional<std::string> KeptApprovalOutcomes::currentPerson() {
    const auto user = UserManager::sharedManager()->currentUser();
    return user ? personKey(user->midSerialNumber) : std::nullopt;
}

// Takes what a request can later be named by. A request counts as a payment by its type or by an
// amount other than 0, so an amount of 250 on another type is still told as a payment. Empty text
// counts as no text, and a null request gives an empty name.
KeptApprovalOutcomes::Name KeptApprovalOutcomes::nameOf(const QXSignRequest* request) {
    Name name;
    if (!request) return name;
    if (request->text && !request->text->empty()) name.text = request->text;
    name.amount = request->amount;
    name.currency = request->currency;
    name.payment = request->type == QXS2ccRequest::kTypePayment || request->amount != 0;
    return name;
}

// Collects what answering an assignment over its own challenge needs. The assignment, the
// challenge id and the challenge must all be there, as the reader refuses a record that lacks one;
// the control code may be absent.
std::optional<KeptApprovalOutcomes::OwnChallenge> KeptApprovalOutcomes::ownChallengeOf(
    const Assignment2ccRequest* request) {
    if (!request || !request->assignmentJson() || !request->recievedChallengeId() ||
        !request->recievedChallenge())
        return std::nullopt;
    OwnChallenge own;
    own.assignmentJson = *request->assignmentJson();
    own.policy3d = request->policy3d();
    own.controlCode3d = request->controlCode3d();
    own.challengeId = *request->recievedChallengeId();
    own.challenge = *request->recievedChallenge();
    return own;
}

// Replaces whatever was kept of the same person and request, what was learnt of it included, so a
// caller that changes one field must pass the rest along. False means the disk does not hold it;
// this run still does, and holds() and find() go on giving it.
bool KeptApprovalOutcomes::keep(const Outcome& outcome) {
    auto& state = keptState();
    state.follow();
    // Taken after follow(), which may clear the map and would leave an earlier reference dangling.
    auto& slot = state.kept[{outcome.person, outcome.requestId}];
    slot = outcome;
    // A new number even when nothing else changed, so that someone who remembers the old version
    // can tell that the request was kept again.
    slot.version = ++state.versions;
    const auto text = sealedRecord(outcome);
    if (!text || text->empty()) {
        VAZLogger::error("An answer whose outcome is not known could not be written down.");
        return false;
    }
    // The write makes the person's spare too: the next one finds room on a disk that by then
    // makes no new file.
    if (!KeptRecords::approvalOutcomes().write(outcome.person,
                                               KeptRecords::itemKeyOf(outcome.requestId), *text)) {
        VAZLogger::error("An answer whose outcome is not known could not be kept.");
        return false;
    }
    return true;
}

namespace {

// Hears the outcome of a web page's or another app's approval, or cancel, before its screen:
// what the service said ends what was kept of the request; a failure without its word
// leaves it kept, unless the answer surely never went and nothing went before it.
class KeptUntilHeard : public QXSDaruIdentityRequestCallback {
  public:
    // The person is fixed here, when the answer is about to go. Were it looked up when the reply
    // comes, a change of user in between would make heard() forget under the wrong name.
    KeptUntilHeard(std::string person, std::string requestId, bool keptBefore,
                   std::shared_ptr<QXSDaruIdentityRequestCallback> target)
        : person_(std::move(person)),
          requestId_(std::move(requestId)),
          keptBefore_(keptBefore),
          target_(std::move(target)) {}

    // Here and below the record is dropped before the target is told, so that whatever the target
    // does next already finds it gone.
    void daruIdentityRequestSuccess(const std::string& response) override {
        heard();
        target_->daruIdentityRequestSuccess(response);
    }
    void daruIdentityRequestFailure(const std::optional<std::string>& message,
                                    const std::optional<std::string>& heading,
                                    std::int32_t errorCode) override {
        // LocalFailure marks a failure without the service's word; any other code is an answer
        // from it and ends the record.
        const bool unanswered = errorCode == ServerErrorCode::LocalFailure;
        // An answer that surely did not go out took nothing, unless one before it lost
        // its answer.
        const bool neverWent =
            !keptBefore_ && message == QXSDaruIdentityRequest::kNetworkFailureText;
        // With LocalFailure and the network failure text, a first answer is forgotten, but one
        // with an earlier record stays, since that earlier answer may have been taken. With
        // LocalFailure and another text the record stays in both cases.
        if (!unanswered || neverWent) heard();
        target_->daruIdentityRequestFailure(message, heading, errorCode);
    }
    void daruIdentityRequestRefused(std::int32_t errorCode,
                                    const std::optional<std::string>& message,
                                    const std::optional<std::string>& heading) override {
        heard();
        target_->daruIdentityRequestRefused(errorCode, message, heading);
    }
    void daruIdentityRequestAnswered(const AnsweredRequest& answered) override {
        heard();
        target_->daruIdentityRequestAnswered(answered);
    }
    // A record made for this answer is dropped, as nothing is out to ask about. One from before
    // stays, because its own answer is still unheard.
    void daruIdentityRequestEstablishNewSMSSession() override {
        // The approval waits for the text message, parked: nothing went.
        if (!keptBefore_) heard();
        target_->daruIdentityRequestEstablishNewSMSSession();
    }

  private:
    // Does nothing when the record is already gone, so a second callback does no harm to the map.
    void heard() const { KeptApprovalOutcomes::forget(person_, requestId_); }

    const std::string person_;
    const std::string requestId_;
    const bool keptBefore_;
    const std::shared_ptr<QXSDaruIdentityRequestCallback> target_;
};

}  // namespace

// Keeps the answer and returns a callback to send it with. Without a current person or a request
// id there is nothing to file a record under, and the target is returned unwrapped: the answer
// still goes, but is not kept.
std::shared_ptr<QXSDaruIdentityRequestCallback> KeptApprovalOutcomes::keptUntilHeard(
    const QXSignRequest& request, bool approval,
    std::shared_ptr<QXSDaruIdentityRequestCallback> target) {
    const auto person = currentPerson();
    if (!person || !request.requestId || request.requestId->empty()) return target;
    // Must be asked before keepServiceAnswer(), which puts a record in the map and would make this
    // true for a first answer too.
    const bool keptBefore = holds(*person, *request.requestId);
    // A cancel after an approval whose answer was lost stays kept as that approval: the
    // look-up says which of the two the service took.
    if (approval || !keptBefore) keepServiceAnswer(request, approval, false);
    // The wrapper is used even if the record could not be written to the disk, as the map may
    // still hold it and has to be cleared by the reply.
    return std::make_shared<KeptUntilHeard>(*person, *request.requestId, keptBefore,
                                            std::move(target));
}

// Builds the record of an answer to a web page or another app, with what is needed to reach the
// service again later. False when it could not be kept at all or did not reach the disk.
bool KeptApprovalOutcomes::keepServiceAnswer(const QXSignRequest& request, bool approval,
                                             bool byPush) {
    const auto person = currentPerson();
    // The answer address is required because the reader refuses these kinds without one.
    if (!person || !request.requestId || request.requestId->empty() || !request.responseUrl) {
        VAZLogger::error("An answer that goes cannot be kept to be looked up.");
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
    // For an approval the flags become approval true, cancel false, endWhenWaiting false, and
    // byPush false whatever was passed. For a cancel they become false, true and true, with byPush
    // as given, so that a request found still waiting can be cancelled again.
    outcome.approvalMayHaveGone = approval;
    outcome.cancelMayHaveGone = !approval;
    outcome.endWhenWaiting = !approval;
    outcome.byPush = !approval && byPush;
    return keep(outcome);
}

// Returns copies, so the caller may keep or forget requests while going through them. They come in
// the order of their request ids, as the map is sorted, and not in the order they were kept.
std::vector<KeptApprovalOutcomes::Outcome> KeptApprovalOutcomes::of(const std::string& person) {
    auto& state = keptState();
    state.follow();
    std::vector<Outcome> found;
    for (const auto& [key, outcome] : state.kept)
        if (key.first == person) found.push_back(outcome);
    return found;
}

// Answers for what this run holds: also true for a record that keep() could not write to the disk,
// and for one whose outcome was learnt but not yet forgotten.
bool KeptApprovalOutcomes::holds(const std::string& person, const std::string& requestId) {
    auto& state = keptState();
    state.follow();
    return state.kept.contains({person, requestId});
}

// Gives a copy that does not follow later changes; compare its version with a fresh look-up to see
// whether the request was kept again since.
std::optional<KeptApprovalOutcomes::Outcome> KeptApprovalOutcomes::find(
    const std::string& person, const std::string& requestId) {
    auto& state = keptState();
    state.follow();
    const auto found = state.kept.find({person, requestId});
    if (found == state.kept.end()) return std::nullopt;
    return found->second;
}

// Ends the record on the disk and in the map. A request the map does not hold is left alone, so a
// record that follow() could not open for want of a key stays on the disk.
void KeptApprovalOutcomes::forget(const std::string& person, const std::string& requestId) {
    auto& state = keptState();
    state.follow();
    const auto found = state.kept.find({person, requestId});
    if (found == state.kept.end()) return;
    // The disk is cleared as well as the map; otherwise the next start would load the request and
    // ask about it again.
    KeptRecords::approvalOutcomes().remove(person, KeptRecords::itemKeyOf(requestId));
    state.kept.erase(found);
}

// Leaves the disk as it is. With read false again, the next call loads the records anew, and
// versions count from 1.
void KeptApprovalOutcomes::resetForTesting() {
    keptState() = KeptState();
}
