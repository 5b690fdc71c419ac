#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Bytes.h"
#include "ServiceEnvelope.h"
#include "ServiceStore.h"
#include "VerifiedOperation.h"
#include "Wallet.h"

class VazaMid2EstablishSmsSessionAndCreateChallengeReqMsg;
class VazaMid2EstablishSmsSessionAndCreateChallengeRespMsg;

namespace devserver {

// A letter the service would post to a holder (the unblock code travels this way).
struct Letter {
    std::string nationalId;
    std::string commonName;
    std::string text;
    // The unblock code the letter carries.
    std::string unblockCode;
};

// One of the security questions a holder can choose from.
struct SecurityQuestion {
    std::int64_t id;
    const char* text;
};

// What a holder's signed operations do once their signature holds: payments move the own
// account's balance and the card's limit and are written as transactions; the card, the
// agreements, the credentials (PIN, unblock code, security answers, Touch ID token, push
// token) and the identity replies; and the session facts of the establish-session reply,
// with a pending 2cc assignment for the client context that asks for one. Each operation
// returns the reply frame; refusals are error replies and change nothing. Not thread-safe:
// the caller serialises.
class AccountOperations {
  public:
    // The most the own account may hold, and what a newly registered card lets the holder
    // fetch, in øre.
    static constexpr std::int64_t kBalanceLimit = 10'000'000;
    static constexpr std::int64_t kCardLimit = 500'000;
    // The establish-session client context that asks for a pending 2cc assignment.
    static constexpr std::int32_t kAssignmentContext = 2;

    // `store` must outlive the operations.
    explicit AccountOperations(ServiceStore& store) : store_(store) {}

    // The reply to `opened`, whose signature by `user` held as `operation` says.
    Bytes answer(const envelope::OpenedEnvelope& opened, EnrolledUser& user,
                 const VerifiedOperation& operation);
    // The reply to an operation that may come unsigned: every security question.
    Bytes answerUnsigned(const envelope::OpenedEnvelope& opened);

    // Fills `reply` with what `request` asks about `user`'s session: logged in, the accounts,
    // the payment card, and for the assignment context the pending 2cc assignment. An error
    // code when that context finds none (138) or only an expired one (139, and it is gone).
    std::optional<std::int32_t> sessionFacts(
        const EnrolledUser& user,
        const VazaMid2EstablishSmsSessionAndCreateChallengeReqMsg& request,
        VazaMid2EstablishSmsSessionAndCreateChallengeRespMsg& reply);

    // The holder's wallet, opened on first use; none for an unknown holder.
    std::optional<Wallet> wallet(const std::string& nationalId);
    // Puts a 2cc assignment in wait for the holder, for `lifetime` from now (0: already
    // expired). False for an unknown holder.
    // Keeps `key` as the one the holder's registered card code is remembered under (a
    // payment approved with the code enciphered to be remembered). False for an unknown
    // holder or one without a card.
    bool rememberCardCode(const std::string& nationalId, ByteView key);
    // Whether `ciphertext` opens, with the key kept for the holder's card, to a card code.
    bool opensRememberedCardCode(const std::string& nationalId, ByteView ciphertext);
    // The refusal, as an error code, of the card code a load and pay came with, as a
    // withdrawal's is refused: kBadRequest when there is none, when it came both typed and
    // enciphered, or when it is no card code (typed, or enciphered under the fresh `key` it
    // came with, or under the key kept for the holder's card). None for a card code.
    // `typed` is empty, or "(null)" as the device writes it, when none was typed.
    std::optional<std::int32_t> cardCodeRefusal(const std::string& nationalId,
                                                const std::string& typed, ByteView ciphertext,
                                                ByteView key);
    bool setPendingAssignment(const std::string& nationalId, const std::string& requestId,
                              const std::string& assignmentJson, std::chrono::seconds lifetime);
    // Money that merchants paid into the holder's Divo account (the service has no operation
    // of its own that fills it). False for an unknown holder.
    bool setDivoBalance(const std::string& nationalId, std::int64_t balance);
    // A payment with the holder's card somewhere else, which moves the own account with no
    // operation of the device's: `amountOre` above 0 draws the account down, below 0 (a
    // shop's refund) pays into it. Written as a transaction of its own type. None when made;
    // else the error code: kUserNotFound for an unknown holder, kBadRequest for no amount,
    // kInsufficientFunds for more out than the balance, kUpperBalanceLimit for more in than
    // the account may hold, kNotStored where the store does not keep it.
    std::optional<std::int32_t> cardPayment(const std::string& nationalId, std::int64_t amountOre);
    // Sets what the identity replies and the enrolment check say of the holder: the
    // identification level (3 or 4) and whether they have the own account; a value left
    // out stays. False for an unknown holder.
    bool setHolderFacts(const std::string& nationalId, std::optional<std::int32_t> idLevel,
                        std::optional<bool> ownAccount);
    // Takes the holder's pending assignment away if it is `requestId`.
    bool clearPendingAssignment(const std::string& nationalId, const std::string& requestId);
    // Lets the holder's pending assignment expire now if it is `requestId`.
    bool expirePendingAssignment(const std::string& nationalId, const std::string& requestId);

    // The card check in the browser: the holder with service id `dazodozId` confirms the
    // card whose hash (SHA-256 of the card number and expiry as the service shows them,
    // lower-case hexadecimal) is `cardHash`, which makes the card usable. None when it
    // is checked now, else the error code the page sends back to the application.
    std::optional<std::string> checkCard(const std::string& dazodozId, const std::string& cardHash);

    // Called for every letter the service posts.
    void setLetterListener(std::function<void(const Letter&)> listener) {
        letterListener_ = std::move(listener);
    }
    const std::vector<Letter>& sentLetters() const { return letters_; }

    static const std::vector<SecurityQuestion>& securityQuestions();

  private:
    std::optional<Wallet> load(const EnrolledUser& user);
    bool save(const EnrolledUser& user, const Wallet& wallet);

    Bytes accountInfo(const envelope::OpenedEnvelope& opened, const EnrolledUser& user,
                      const Wallet& wallet);
    Bytes cardInfo(const EnrolledUser& user, const Wallet& wallet);
    Bytes registerCard(const envelope::OpenedEnvelope& opened, const EnrolledUser& user,
                       Wallet& wallet);
    Bytes withdraw(const envelope::OpenedEnvelope& opened, const VerifiedOperation& operation,
                   Wallet& wallet);
    Bytes payBack(const envelope::OpenedEnvelope& opened, const VerifiedOperation& operation,
                  Wallet& wallet);
    Bytes transactions(const envelope::OpenedEnvelope& opened, const Wallet& wallet);
    Bytes agreements(const envelope::OpenedEnvelope& opened, const EnrolledUser& user,
                     const Wallet& wallet);
    Bytes stopAgreement(const envelope::OpenedEnvelope& opened, Wallet& wallet);
    Bytes changePin(const envelope::OpenedEnvelope& opened, EnrolledUser& user);
    Bytes setDeviceToken(const envelope::OpenedEnvelope& opened, EnrolledUser& user);
    Bytes ownQuestions(const Wallet& wallet);
    Bytes setSecurityAnswers(const envelope::OpenedEnvelope& opened, Wallet& wallet);
    Bytes sendUnblockCode(const EnrolledUser& user, Wallet& wallet);
    Bytes unblockByCode(const envelope::OpenedEnvelope& opened, EnrolledUser& user, Wallet& wallet);
    Bytes unblockByAnswers(const envelope::OpenedEnvelope& opened, EnrolledUser& user,
                           const Wallet& wallet);
    Bytes activateFingerprint(EnrolledUser& user);

    ServiceStore& store_;
    std::function<void(const Letter&)> letterListener_;
    std::vector<Letter> letters_;
};

}  // namespace devserver
