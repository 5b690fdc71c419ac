/*
 * Walks one table of client requests in order, sending each from an enrolled device to the test
 * service and comparing what both ends say about it. The rows form a single story rather than
 * separate cases: a PIN, a fingerprint token or a question token gained in one row is passed
 * through Carried to later ones, so moving or removing a row can break those after it. For each
 * row the loop checks the built request, waits for the queue to empty, checks the reply on the
 * screen, and finally reads the service's own record of the operation.
 */
#include <gtest/gtest.h>

#include <functional>

#include "EnrolledDeviceTest.h"
#include "Mid2PaymentRequest.h"
#include "Mid2Request.h"
#include "QXSVerifyMidRequest.h"
#include "catalogue/AccountMessages.h"
#include "catalogue/CredentialMessages.h"
#include "catalogue/IdentificationMessages.h"
#include "catalogue/PaymentMessages.h"
#include "catalogue/SessionMessages.h"
#include "catalogue/TransactionMessages.h"

namespace {

using devserver::SignedWith;

// Serves both as an argument and as an expected value: the deposit that names an account is signed
// over this number, not over the word "Deposit".
constexpr const char* kBankAccount = "15031234567";

class RequestFactoryEndToEndTest : public EnrolledDeviceTest {};

// What the rows hand on to one another, as the device learns it from the replies.
struct Carried {
    // The PIN in force at the moment. It starts as kPin and becomes 2468, 1357 and then 9753 as
    // rows change it, so rows must read it here and not use the constant.
    std::string pin;
    // Empty until the activation row's reply fills it; the fingerprint login right after signs
    // with it.
    Bytes fingerprintToken;
    // Comes from the reply to the unblocking by letter code and is spent by the row that stores
    // the security answers.
    std::string qaToken;
};

// One factory operation: how a screen calls it, what the request must carry (type code,
// signature type, challenge text, 2cc context), what the service must have found signing
// it, and the class of the reply.
struct Row {
    // Used only as the trace label, so it may carry extra words to tell apart two rows that call
    // the same method.
    const char* operation;
    // Carried is passed as mutable because the rows that change the PIN record the new one while
    // sending, not when the reply arrives.
    std::function<std::shared_ptr<Mid2Request>(QXSDazodozSecureManager&,
                                               const std::shared_ptr<RecordingScreen>&, Carried&)>
        send;
    std::uint8_t type;
    // In this table 50 goes with the holder's PIN or the fingerprint token, 51 with the
    // placeholder PIN, and 0 with no signature at all.
    std::uint8_t signatureType;
    // Compared character for character with both the request's text and the one the service
    // verified, so the spelling in a row has to match theirs exactly.
    std::string challengeText;
    SignedWith signedWith;
    // In each row this is the request's type plus one, for example 142 for a login and 143 for its
    // reply.
    std::uint8_t replyType;
    // Only the first row needs another value, 2. Rows that set `then` still have to write the 0,
    // because the fields are filled by position.
    std::int32_t cc2Context = 0;
    // Looks at the reply: takes what later rows need, or checks what the row is about.
    std::function<void(const VazaMsg&, Carried&)> then = nullptr;
};

}  // namespace

TEST_F(RequestFactoryEndToEndTest, EveryBinaryOperationIsSignedAsTheServiceRequires) {
    // A local that outlives the loop, since the card row's lambda captures it by reference and
    // reads it only when that row is sent.
    const std::string dazodozId = holder().dazodozId;
    const std::vector<Row> rows = {
        {"createVerifyMidRequestWithDelegate",
         [](auto& m, auto& s, auto&) { return m.createVerifyMidRequestWithDelegate(s); }, 138, 51,
         "VerifyMid", SignedWith::PlaceholderPin, 139, 2},
        {"createGetDazodozIdRequestWithDelegate",
         [](auto& m, auto& s, auto&) { return m.createGetDazodozIdRequestWithDelegate(s); }, 146,
         51, "GetDazodozId", SignedWith::PlaceholderPin, 147},
        {"createAccountInfoRequestWithDelegate",
         [](auto& m, auto& s, auto&) {
             return m.createAccountInfoRequestWithDelegate(s, true, -1);
         },
         71, 51, "GetAccountInfo", SignedWith::PlaceholderPin, 72},
        {"createCreditcardInfoRequestWithDelegate",
         [](auto& m, auto& s, auto&) { return m.createCreditcardInfoRequestWithDelegate(s); }, 87,
         51, "GetCreditCardInfo", SignedWith::PlaceholderPin, 88},
        {"createTransactionsRequestWithDelegate",
         [](auto& m, auto& s, auto&) { return m.createTransactionsRequestWithDelegate(s, true); },
         59, 51, "GetTransactionsList", SignedWith::PlaceholderPin, 60},
        {"createGetIdInfoRequestWithDelegate",
         [](auto& m, auto& s, auto&) { return m.createGetIdInfoRequestWithDelegate(s); }, 201, 51,
         "GetIdInfo", SignedWith::PlaceholderPin, 202},
        {"createLoginRequestWithDelegate",
         [](auto& m, auto& s, auto& c) { return m.createLoginRequestWithDelegate(s, c.pin); }, 142,
         50, "Login", SignedWith::HolderPin, 143},
        {"createActivateFingerPrintRequestWithDelegate",
         [](auto& m, auto& s, auto& c) {
             return m.createActivateFingerPrintRequestWithDelegate(s, c.pin);
         },
         148, 50, "activatefingerprint", SignedWith::HolderPin, 149, 0,
         [](const VazaMsg& reply, Carried& c) {
             // The cast throws if the reply is of another class. A reply without a token yields
             // empty bytes here, so the lack of it would surface in the fingerprint login that
             // follows.
             c.fingerprintToken = dynamic_cast<const VazaMid2ActivateFingerprintRespMsg&>(reply)
                                      .fingerprintToken.value_or(Bytes());
         }},
        {"createFingerPrintLoginRequestWithDelegate",
         [](auto& m, auto& s, auto& c) {
             // The same request type and challenge text as the PIN login; only the secret that
             // signs it differs, which is why the table also states signedWith.
             return m.createFingerPrintLoginRequestWithDelegate(s, c.fingerprintToken);
         },
         142, 50, "Login", SignedWith::FingerprintToken, 143},
        {"createSetDeviceTokenRequestWithDelegate",
         [](auto& m, auto& s, auto& c) {
             return m.createSetDeviceTokenRequestWithDelegate(s, "0A1B2C3D4E5F", c.pin, "10");
         },
         115, 50, "SetDeviceToken", SignedWith::HolderPin, 116},
        {"createSetCreditcardInfoRequestWithCardNumber",
         [&](auto& m, auto& s, auto& c) {
             return m.createSetCreditcardInfoRequestWithCardNumber("4925000000001234", "12/29",
                                                                   c.pin, dazodozId, s);
         },
         61, 50, "SetCreditCard", SignedWith::HolderPin, 62},
        {"createWithdrawRequestWithAmount",
         [](auto& m, auto& s, auto& c) {
             return m.createWithdrawRequestWithAmount(20000, "123", std::nullopt, std::nullopt,
                                                      c.pin, s);
         },
         63, 50, "WithdrawMoney", SignedWith::HolderPin, 64},
        {"createDepositRequestWithAmount",
         [](auto& m, auto& s, auto& c) { return m.createDepositRequestWithAmount(1000, c.pin, s); },
         65, 50, "Deposit", SignedWith::HolderPin, 66},
        {"createDepositRequestWithBankAccount",
         [](auto& m, auto& s, auto& c) {
             return m.createDepositRequestWithBankAccount(kBankAccount, 1000, c.pin, s);
         },
         65, 50, kBankAccount, SignedWith::HolderPin, 66},
        {"createGetRecurringPaymentsListRequestWithDelegate",
         [](auto& m, auto& s, auto&) {
             return m.createGetRecurringPaymentsListRequestWithDelegate(s, -1);
         },
         134, 51, "CreateRecuringPaymentList", SignedWith::PlaceholderPin, 135, 0,
         // The list asks for every merchant and contract.
         [](const VazaMsg& reply, Carried&) {
             const auto& list = dynamic_cast<const VazaMid2GetRecurringPaymentsListRespMsg&>(reply);
             // A missing list counts as empty, so it fails as 0 against 2 instead of reading an
             // absent value.
             EXPECT_EQ(
                 list.recurringPaymentsList.value_or(std::vector<VazaMid2RecurringPaymentMsg>{})
                     .size(),
                 2u);
         }},
        {"createStopRecurringPaymentRequestWithDelegate",
         [](auto& m, auto& s, auto&) {
             return m.createStopRecurringPaymentRequestWithDelegate(s, 1001);
         },
         136, 51, "StopRecurringPayment", SignedWith::PlaceholderPin, 137},
        {"createChangePinRequest",
         [](auto& m, auto& s, auto& c) {
             // The request must be built before the carried PIN changes: it is signed with the old
             // PIN, the one the service still knows, and later rows use 2468.
             auto request = m.createChangePinRequest(c.pin, "2468", s);
             c.pin = "2468";
             return request;
         },
         44, 50, "ChangePin", SignedWith::HolderPin, 45},
        {"createSecurityQuestionsRequestWithDelegate, all questions",
         [](auto& m, auto& s, auto&) {
             // With true the request goes out unsigned; the later row passing false sends the same
             // type 128 but signed with type 51.
             return m.createSecurityQuestionsRequestWithDelegate(s, true);
         },
         128, 0, "", SignedWith::Unsigned, 129},
        {"createGenerateUBCRequestWithDelegate",
         [](auto& m, auto& s, auto&) { return m.createGenerateUBCRequestWithDelegate(s); }, 42, 51,
         "GenerateUbc", SignedWith::PlaceholderPin, 43},
        {"createUnblockPinByUbcRequest",
         [&](auto& m, auto& s, auto& c) {
             // Read when the row is sent, not when the table is built, because the letter wanted
             // is the one produced by the row before.
             const auto letters = env.service().sentLetters();
             // With no letter sent, an empty code is passed, which avoids calling back() on an
             // empty list.
             auto request = m.createUnblockPinByUbcRequest(
                 letters.empty() ? "" : letters.back().unblockCode, "1357", s);
             c.pin = "1357";
             return request;
         },
         38, 51, "UnblockPinByUbc", SignedWith::PlaceholderPin, 39, 0,
         [](const VazaMsg& reply, Carried& c) {
             c.qaToken =
                 dynamic_cast<const VazaMid2UnblockPinByUbcRespMsg&>(reply).qaToken.value_or("");
         }},
        {"createSetSecurityAnswersRequestWithQAToken",
         [](auto& m, auto& s, auto& c) {
             // The answers stored here, "Pusur" for question 11 and "Bergen" for 13, are the ones
             // the unblocking by questions relies on later.
             return m.createSetSecurityAnswersRequestWithQAToken(c.qaToken, 11, "Pusur", 13,
                                                                 "Bergen", s);
         },
         40, 51, "SetSecurityQuetions", SignedWith::PlaceholderPin, 41},
        {"createSecurityQuestionsRequestWithDelegate, the user's own",
         [](auto& m, auto& s, auto&) {
             return m.createSecurityQuestionsRequestWithDelegate(s, false);
         },
         128, 51, "GetSecurityQuetions", SignedWith::PlaceholderPin, 129},
        {"createUnblockPinByRequestQuestion1",
         [](auto& m, auto& s, auto& c) {
             // Gives the stored answers in the opposite order, in lower case and one with a
             // leading space. The row passes only if the service pairs answers with question
             // numbers and overlooks case and outer spaces.
             auto request =
                 m.createUnblockPinByRequestQuestion1(13, 11, "bergen", " pusur", "9753", s);
             // The login that follows signs with this PIN, which proves that the unblocking really
             // set it.
             c.pin = "9753";
             return request;
         },
         131, 51, "UnblockPinBySequrityQuestions", SignedWith::PlaceholderPin, 132},
        {"createLoginRequestWithDelegate, with the PIN the unblocking set",
         [](auto& m, auto& s, auto& c) { return m.createLoginRequestWithDelegate(s, c.pin); }, 142,
         50, "Login", SignedWith::HolderPin, 143},
        {"createLogoutRequestWithDelegate",
         [](auto& m, auto& s, auto&) { return m.createLogoutRequestWithDelegate(s); }, 140, 51,
         "Logout", SignedWith::PlaceholderPin, 141},
    };

    Carried carried{kPin, {}, {}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.operation);
        // The service's list keeps growing over the whole test, so each row compares against its
        // length just before sending.
        const std::size_t verifiedBefore = env.service().verifiedOperations().size();
        // A new screen for each row, so the replies and codes counted below belong to this request
        // alone.
        auto screen = std::make_shared<RecordingScreen>();
        const auto request = row.send(*manager, screen, carried);
        ASSERT_TRUE(request);
        EXPECT_EQ(request->requestType(), row.type);
        EXPECT_EQ(request->signatureType(), row.signatureType);
        EXPECT_EQ(request->cc2Context(), row.cc2Context);
        // An unsigned request's own challenge text is not compared; the service's record of it is
        // still expected to be empty further down.
        if (row.signatureType != 0) {
            EXPECT_EQ(request->challengeText(), row.challengeText);
        }
        // Replies reach the screen while the queue is worked off, so nothing on it may be read
        // before this. A queue that does not empty ends the test.
        ASSERT_TRUE(drained());

        // The reply to type 138 is recorded in a separate list on the screen; the other types
        // arrive in the general one.
        const auto& replies = row.type == 138 ? screen->checks : screen->replies;
        // Must stop the test on a mismatch, since the lines below index the first reply.
        ASSERT_EQ(replies.size(), 1u) << screen->firstError();
        EXPECT_EQ(replies[0]->getType(), row.replyType);
        EXPECT_TRUE(screen->codes.empty()) << screen->firstError();
        // Runs before the next row is sent, which is what lets that row use a token taken from
        // this reply.
        if (row.then) row.then(*replies[0], carried);

        // The service checked the operation itself and says what signed it.
        const auto verified = env.service().verifiedOperations();
        // Exactly one new entry: none would mean that the operation was not verified, two that it
        // was handled twice. It also guards the back() calls below.
        ASSERT_EQ(verified.size(), verifiedBefore + 1);
        EXPECT_EQ(verified.back().type, row.type);
        EXPECT_EQ(verified.back().signatureType, row.signatureType);
        EXPECT_EQ(verified.back().challengeText, row.challengeText);
        // Tells apart what the signature type cannot: a PIN login and a fingerprint login both
        // carry 50.
        EXPECT_EQ(verified.back().signedWith, row.signedWith);
        if (row.signedWith != SignedWith::Unsigned) {
            EXPECT_EQ(verified.back().nationalId, kIdNumber);
        }
    }
}
