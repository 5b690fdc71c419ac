/*
 * Calls the request builders of Mid2RequestCreator and QxCodeRequestCreator with known arguments
 * and checks the frames they produce. Two tables hold the calls; row() joins each returned message
 * with the fields expected of it, starting from a blank message of the same class. checkCases()
 * then reads the message's bytes back through the plain VizMessage and compares the header and
 * every field. A wrong field order, a wrong number width or a forgotten argument thus shows up in
 * the bytes, whatever the message object says of itself.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "Mid2RequestCreator.h"
#include "QxCodeRequestCreator.h"

namespace {

using Fields = std::map<std::size_t, std::optional<Bytes>>;

// Copies the bytes of the text as they stand in this source, with no length and no terminator.
// Text with letters outside ASCII therefore has to be spelled out byte by byte where the frame
// uses another encoding.
Bytes S(const std::string& text) {
    return Bytes(text.begin(), text.end());
}
// Four bytes. The width matters as much as the value, since fields are compared as bytes: I(2)
// does not equal L(2).
Bytes I(std::int32_t value) {
    return VizMessage::intToBytes(value);
}
// Eight bytes, highest first: L(9) is seven zero bytes, a zero and then 9. Values above the signed
// range are written out as bytes in the rows instead.
Bytes L(std::int64_t value) {
    return VizMessage::longToBytes(value);
}
// A flag takes one byte, 1 or 0, so a false flag is still a field with content and differs from
// one that was left out.
Bytes B(bool value) {
    return Bytes{static_cast<std::uint8_t>(value ? 1 : 0)};
}

// The bytes of -1 in 32 bits. Rows name it where a builder takes no argument for a number field,
// so the expected content is written down here and does not depend on the class's defaults.
const Bytes kAllBitsInt{0xFF, 0xFF, 0xFF, 0xFF};
// The same pattern, -1, for the fields of 64 bits.
const Bytes kAllBitsLong{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
// Takes the place of the signed part. The builders only have to pass these bytes on, so they need
// not form a real signed message.
const Bytes kSigned{0x5A, 0x01, 0x02};

// One builder call: the message it returned, and what its frame must hold. Fields the
// row does not name must be exactly as the class writes them when nothing is set.
struct BuilderCase {
    std::string name;
    // Held through the base class so that one list can take messages of all classes. The shared
    // pointer also keeps a case cheap to copy, which happens when the vectors are filled from
    // their initializer lists.
    std::shared_ptr<VazaMsg> built;
    // Unsigned, since several types lie above 127, such as 142 for login and 156 for the
    // fingerprint request.
    std::uint8_t type;
    std::uint8_t version;
    // The complete list with one entry for each field of the class, not only the fields the row
    // named.
    VizMessage::FieldList expected;
};

// Builds one case. Expected is written out in the table while Actual is deduced from the builder's
// result, so the two can be compared. Take a row that names fields 0 and 1 of a class with three
// fields: the list starts as the three fields of a blank message, entries 0 and 1 are overwritten,
// and entry 2 must be found just as the class writes it by default. The version is 1 unless the
// row says otherwise.
template <class Expected, class Actual>
BuilderCase row(std::string name, Actual built, std::uint8_t type, const Fields& fields,
                std::uint8_t version = 1) {
    // Fails at compile time when a builder starts to return another message class, even one with
    // the same fields.
    static_assert(std::is_same_v<Expected, Actual>, "the builder returns another class");
    Expected blank;
    // The blank message has to be generated before its field list is taken, since that list is to
    // show what the class writes when nothing is set.
    blank.generateMessage();
    VizMessage::FieldList expected = blank.fields();
    // An expectation the row names wins over the default. Fields it does not name follow the
    // class, so a default that must stay fixed has to be named in the row, as the all-bits fields
    // are.
    for (const auto& [index, value] : fields) {
        // Rows are built before checkCases() sets its trace, so the message has to carry the
        // case's name itself.
        EXPECT_LT(index, expected.size()) << name << ": the class has no field " << index;
        // EXPECT does not stop the function, so the index is tested again to keep a mistaken row
        // from writing past the end of the list.
        if (index < expected.size()) expected[index] = value;
    }
    // The name is moved only here, after the loop that still prints it. The message is moved into
    // an object of its own class, so nothing of it is cut away when it is held as a VazaMsg.
    return {std::move(name), std::make_shared<Actual>(std::move(built)), type, version,
            std::move(expected)};
}

// The card is made anew for each call, so the builder under test and cardFrame() work on separate
// but equal objects. Every value is set to something recognisable, so the nested frame does not
// rest on defaults.
VazaMid2PaymentCardMsg card() {
    VazaMid2PaymentCardMsg card;
    card.cardNumber = "4925000012345678";
    card.cardExpiry = "0929";
    card.cardReference = "ref-1";
    card.isDivo = true;
    card.remainingLimit = 500000;
    return card;
}

// A card travels inside another message as a complete frame of its own, so the expected field is
// the card's whole buffer and not its separate values.
Bytes cardFrame() {
    auto element = card();
    // Must come before messageBuffer(), which gives the generated frame. card() returns the
    // element with its values set but not yet generated.
    element.generateMessage();
    return element.messageBuffer();
}

// Rows for the binary service, each with the builder's call, the message type and the fields by
// index. The three establishSession rows differ in the client context, which decides the session
// id in field 2: contexts 0 and 2 send the existing session, 0x0A, while context 1 sends the 2cc
// session, 0x0C. The counters are signed 64-bit numbers with the highest byte first, so -2 becomes
// seven bytes 0xFF and then 0xFE. The flags change between the rows so that two swapped flags
// would be noticed.
std::vector<BuilderCase> mid2Cases() {
    using C = Mid2RequestCreator;
    // The field order is the frame's, not that of the arguments: setDeviceToken takes the token
    // first but writes it to field 3. In activate, the app type fills both field 6 and field 10.
    // Rows for optional parts, such as a deposit without account number or commit2cc without a
    // card, simply do not name those fields, which must then look as in a blank message. The
    // security answers are sent with one byte for each letter, so å is 0xE5 and æ is 0xE6; S()
    // would give the bytes of this source instead. Only requestActivationShortCode has version 2.
    return {
        row<VazaMid2EstablishSmsSessionAndCreateChallengeReqMsg>(
            "establishSession, own session",
            C::establishSession({.serialNumber = Bytes{0x01, 0x02},
                                 .hashedClientElements = Bytes{0x03},
                                 .existingSmsSessionId = Bytes{0x0A},
                                 .midRequestCounter = 7,
                                 .midSequenceNumber = 0x0102030405060708,
                                 .policy = "10",
                                 .support2cc = true,
                                 .returnPaymentCardInfo = false,
                                 .returnAccountInfo = true,
                                 .clientContext = 0,
                                 .cc2SessionId = Bytes{0x0C}}),
            57,
            {{0, Bytes{0x01, 0x02}},
             {1, Bytes{0x03}},
             {2, Bytes{0x0A}},
             {3, S("10")},
             {4, Bytes{0, 0, 0, 0, 0, 0, 0, 7}},
             {5, Bytes{1, 2, 3, 4, 5, 6, 7, 8}},
             {6, I(0)},
             {7, B(true)},
             {8, B(false)},
             {9, B(true)}}),
        row<VazaMid2EstablishSmsSessionAndCreateChallengeReqMsg>(
            "establishSession, pushed 2cc",
            C::establishSession({.serialNumber = Bytes{0x01},
                                 .hashedClientElements = Bytes{0x03},
                                 .existingSmsSessionId = Bytes{0x0A},
                                 .midRequestCounter = -2,
                                 .midSequenceNumber = 9,
                                 .policy = "10",
                                 .support2cc = false,
                                 .returnPaymentCardInfo = true,
                                 .returnAccountInfo = false,
                                 .clientContext = 1,
                                 .cc2SessionId = Bytes{0x0C}}),
            57,
            {{0, Bytes{0x01}},
             {1, Bytes{0x03}},
             {2, Bytes{0x0C}},
             {3, S("10")},
             {4, Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}},
             {5, L(9)},
             {6, I(1)},
             {7, B(false)},
             {8, B(true)},
             {9, B(false)}}),
        row<VazaMid2EstablishSmsSessionAndCreateChallengeReqMsg>(
            "establishSession, passive 2cc",
            C::establishSession({.serialNumber = Bytes{0x01},
                                 .hashedClientElements = Bytes{0x03},
                                 .existingSmsSessionId = Bytes{0x0A},
                                 .midRequestCounter = 1,
                                 .midSequenceNumber = 2,
                                 .policy = "10",
                                 .support2cc = true,
                                 .returnPaymentCardInfo = true,
                                 .returnAccountInfo = true,
                                 .clientContext = 2,
                                 .cc2SessionId = Bytes{0x0C}}),
            57,
            {{0, Bytes{0x01}},
             {1, Bytes{0x03}},
             {2, Bytes{0x0A}},
             {3, S("10")},
             {4, L(1)},
             {5, L(2)},
             {6, I(2)},
             {7, B(true)},
             {8, B(true)},
             {9, B(true)}}),
        row<VazaMid2RequestActivationShortCodeReqMsg>(
            "requestActivationShortCode",
            C::requestActivationShortCode("+4791234567", "Agent/1.0", "01017012345", 3, 20), 53,
            {{0, S("+4791234567")},
             {1, S("Agent/1.0")},
             {2, S("01017012345")},
             {3, I(3)},
             {4, I(20)}},
            2),
        row<VazaMid2ActivateShortCodeReqMsg>("activate",
                                             C::activate({.identifier = "01017012345",
                                                          .pin = "2468",
                                                          .hwData = Bytes{0xAA, 0xBB},
                                                          .shortActivationCode = Bytes{0x0D},
                                                          .mobileNumber = "+4791234567",
                                                          .userAgent = "Agent/1.0",
                                                          .clientSmsSupport = 3,
                                                          .clientDeviceToken = "a1b2c3",
                                                          .support2cc = true,
                                                          .appType = 200303,
                                                          .dazodozId = "dz-77"}),
                                             55,
                                             {{0, S("01017012345")},
                                              {1, S("2468")},
                                              {2, Bytes{0xAA, 0xBB}},
                                              {3, Bytes{0x0D}},
                                              {4, S("+4791234567")},
                                              {5, S("Agent/1.0")},
                                              {6, I(200303)},
                                              {7, I(3)},
                                              {8, S("a1b2c3")},
                                              {9, B(true)},
                                              {10, I(200303)},
                                              {11, S("dz-77")}}),
        row<VazaMid2RequestAutomaticPhoneNumberDetectReqMsg>(
            "detectPhoneNumber", C::detectPhoneNumber("01017012345", 3, 20), 48,
            {{0, S("01017012345")}, {1, I(3)}, {2, I(20)}}),
        row<VazaMid2GetTransactionsListReqMsg>("getTransactions", C::getTransactions(kSigned, true),
                                               59, {{0, kSigned}, {1, kAllBitsInt}, {2, B(true)}}),
        row<VazaMid2WithdrawReqMsg>(
            "withdraw", C::withdraw(kSigned, "123", Bytes{0xE1}, Bytes{0xE2}), 63,
            {{0, kSigned}, {1, S("123")}, {2, kAllBitsInt}, {3, Bytes{0xE1}}, {4, Bytes{0xE2}}}),
        row<VazaMid2DepositReqMsg>("deposit", C::deposit(kSigned, "12345678903"), 65,
                                   {{0, kSigned}, {1, kAllBitsInt}, {2, S("12345678903")}}),
        row<VazaMid2DepositReqMsg>("deposit without an account number",
                                   C::deposit(kSigned, std::nullopt), 65,
                                   {{0, kSigned}, {1, kAllBitsInt}}),
        row<VazaMid2GetCreditCardInfoReqMsg>("getCreditcardInfo", C::getCreditcardInfo(kSigned), 87,
                                             {{0, kSigned}, {1, kAllBitsInt}}),
        row<VazaMid2SetCreditCardInfoReqMsg>(
            "setCreditcardInfo", C::setCreditcardInfo(kSigned, "4925000012345678", "0929", "nps-5"),
            61,
            {{0, kSigned},
             {1, S("4925000012345678")},
             {2, S("0929")},
             {3, kAllBitsInt},
             {4, S("nps-5")}}),
        row<VazaMid2GetSkinDataReqMsg>("getSkin", C::getSkin(4, 17, 2), 51,
                                       {{0, I(4)}, {1, I(17)}, {2, I(2)}}),
        row<VazaMid2Commit2ccReqMsg>("commit2cc with a card",
                                     C::commit2cc({.clientSignedMsg = kSigned,
                                                   .requestId2cc = "req-9",
                                                   .midId = "0011AABB",
                                                   .paymentcard = card(),
                                                   .cvc = "321",
                                                   .cancelTransaction = false,
                                                   .encryptedCvc = Bytes{0xE1},
                                                   .cvcEncryptionKey = SecretBytes(Bytes{0xE2})}),
                                     113,
                                     {{0, kSigned},
                                      {1, S("req-9")},
                                      {2, S("0011AABB")},
                                      {3, cardFrame()},
                                      {4, S("321")},
                                      {5, B(false)},
                                      {6, Bytes{0xE1}},
                                      {7, Bytes{0xE2}}}),
        row<VazaMid2Commit2ccReqMsg>(
            "commit2cc without a card",
            C::commit2cc({.clientSignedMsg = kSigned,
                          .requestId2cc = "req-9",
                          .midId = "0011AABB",
                          .cancelTransaction = true}),
            113, {{0, kSigned}, {1, S("req-9")}, {2, S("0011AABB")}, {5, B(true)}}),
        row<VazaMid2ChangePinReqMsg>("changePin", C::changePin(kSigned, "1357"), 44,
                                     {{0, kSigned}, {1, S("1357")}}),
        row<VazaMid2GenerateUbcReqMsg>("generateUnblockCode", C::generateUnblockCode(kSigned), 42,
                                       {{0, kSigned}}),
        row<VazaMid2UnblockPinByUbcReqMsg>("unblockPinByUbc",
                                           C::unblockPinByUbc(kSigned, "UBC123", "1357"), 38,
                                           {{0, kSigned}, {1, S("UBC123")}, {2, S("1357")}}),
        row<VazaMid2UnblockPinBySecurityQuestionsReqMsg>(
            "unblockPinBySq",
            C::unblockPinBySq({.clientSignedMsg = kSigned,
                               .questionId1 = 11,
                               .questionId2 = 12,
                               .answer1 = "blåbær",
                               .answer2 = "Oslo",
                               .newPin = "1357",
                               .isSspPrepared = true}),
            131,
            {{0, kSigned},
             {1, L(11)},
             {2, L(12)},
             {3, Bytes{'b', 'l', 0xE5, 'b', 0xE6, 'r'}},
             {4, S("Oslo")},
             {5, S("1357")},
             {6, B(true)}}),
        row<VazaMid2SetSecurityAnswersReqMsg>("setSecurityAnswers",
                                              C::setSecurityAnswers({.clientSignedMsg = kSigned,
                                                                     .qaToken = "qa-token",
                                                                     .questionId1 = 21,
                                                                     .questionId2 = 22,
                                                                     .answer1 = "Rex",
                                                                     .answer2 = "Bergen",
                                                                     .isSspPrepared = false}),
                                              40,
                                              {{0, kSigned},
                                               {1, S("qa-token")},
                                               {2, L(21)},
                                               {3, L(22)},
                                               {4, S("Rex")},
                                               {5, S("Bergen")},
                                               {6, B(false)}}),
        row<VazaMid2GetSecurityQuestionsReqMsg>(
            "getSecurityQuestions", C::getSecurityQuestions(kSigned), 128, {{0, kSigned}}),
        row<VazaMid2SetDeviceTokenReqMsg>("setDeviceToken",
                                          C::setDeviceToken("a1b2c3", kSigned, "10"), 115,
                                          {{0, kSigned}, {2, S("10")}, {3, S("a1b2c3")}}),
        row<VazaMid2GetRecurringPaymentsListReqMsg>(
            "getRecurringPayments", C::getRecurringPayments(kSigned, 2), 134,
            {{0, kSigned}, {1, kAllBitsLong}, {2, kAllBitsLong}, {3, I(2)}}),
        row<VazaMid2StopRecurringPaymentReqMsg>("stopRecurringPayment",
                                                C::stopRecurringPayment(kSigned, 4444), 136,
                                                {{0, kSigned}, {1, L(4444)}}),
        row<VazaMid2GetAccountInfoReqMsg>("getAccountInfo", C::getAccountInfo(kSigned, true, 31),
                                          71, {{0, kSigned}, {5, I(31)}, {6, B(true)}}),
        row<VazaMid2AppLoginReqMsg>("login", C::login(kSigned), 142, {{0, kSigned}}),
        row<VazaMid2AppLogoutReqMsg>("logout", C::logout(kSigned), 140, {{0, kSigned}}),
        row<VazaMid2VerifyMidReqMsg>("verifyMid", C::verifyMid(kSigned), 138, {{0, kSigned}}),
        row<VazaMid2GetDazodozIdReqMsg>("getDazodozId", C::getDazodozId(kSigned), 146,
                                        {{0, kSigned}}),
        row<VazaMid2ActivateFingerprintReqMsg>(
            "activateFingerprint", C::activateFingerprint(kSigned), 148, {{0, kSigned}}),
        row<VazaMid2InitActivationByIpsReqMsg>(
            "initActivationByIps", C::initActivationByIps(kSigned), 150, {{0, kSigned}}),
        // Unsigned requests built before signing leave the signed part empty.
        row<VazaMid2AppLoginReqMsg>("login before signing", C::login(std::nullopt), 142, {}),
        row<VazaMid2RequestActivationShortCodeByIpsReqMsg>(
            "requestActivationShortCodeByIps",
            C::requestActivationShortCodeByIps({.userAgent = "Agent/1.0",
                                                .clientSmsSupport = 3,
                                                .appType = 20,
                                                .logTraceId = "trace-1",
                                                .pe = "pe-2",
                                                .requestId = "req-3"}),
            152,
            {{0, S("pe-2")},
             {1, S("req-3")},
             {2, S("Agent/1.0")},
             {3, I(3)},
             {4, I(20)},
             {5, S("trace-1")}}),
    };
}

// Rows for the one-time code service. Its messages resemble those of the binary service but have
// their own types and field orders, so nothing can be carried over from the other table. Here
// establishSession has app type, client version and language in fields 6, 7 and 8. The case names
// begin with otp, which keeps them apart from builders of the same name in the other table when a
// failure is printed.
std::vector<BuilderCase> qxCodeCases() {
    using C = QxCodeRequestCreator;
    // In generateOtp the start time is an unsigned value above the signed 64-bit range. It must
    // keep its bit pattern, ending in 0xF0, and is therefore written as bytes, while the response
    // time fits L(). That message and getPinStatus have version 2, the others version 1.
    // requestActivationShortCode names no field 2, so that field has to stay as the class leaves
    // it. App type 20, language 47 and SMS support 3 are all different, so two of them in each
    // other's place would not go unnoticed.
    return {
        row<VazaQxCodeEstablishSmsSessionAndCreateChallengeReqMsg>(
            "otp establishSession",
            C::establishSession({.serialNumber = Bytes{0x01},
                                 .hashedClientElements = Bytes{0x03},
                                 .existingSmsSessionId = Bytes{0x0A},
                                 .policy = "10",
                                 .requestCounter = 5,
                                 .sequenceNumber = 6,
                                 .languageId = 47,
                                 .appType = 20,
                                 .clientVersion = "3.1.0"}),
            97,
            {{0, Bytes{0x01}},
             {1, Bytes{0x03}},
             {2, Bytes{0x0A}},
             {3, S("10")},
             {4, L(5)},
             {5, L(6)},
             {6, I(20)},
             {7, S("3.1.0")},
             {8, I(47)}}),
        row<VazaQxCodeRequestActivationShortCodeReqMsg>(
            "otp requestActivationShortCode",
            C::requestActivationShortCode("+4791234567", "Agent/1.0", 3, 20, 47), 93,
            {{0, S("+4791234567")}, {1, S("Agent/1.0")}, {3, I(3)}, {4, I(20)}, {5, I(47)}}),
        row<VazaQxCodeActivateShortCodeReqMsg>("otp activate",
                                               C::activate({.identifier = "01017012345",
                                                            .pin = "2468",
                                                            .hardwareData = Bytes{0xAA},
                                                            .activationCode = Bytes{0x0D},
                                                            .mobilenumber = "+4791234567",
                                                            .useragent = "Agent/1.0",
                                                            .appType = 20,
                                                            .clientSmsSupport = 3,
                                                            .languageId = 47}),
                                               95,
                                               {{0, S("01017012345")},
                                                {1, S("2468")},
                                                {2, Bytes{0xAA}},
                                                {3, Bytes{0x0D}},
                                                {4, S("+4791234567")},
                                                {5, S("Agent/1.0")},
                                                {6, I(20)},
                                                {7, I(3)},
                                                {8, I(47)}}),
        row<VazaQxCodeGenerateOtpReqMsg>(
            "otp generateOtp",
            C::generateOtp({.clientSignedMsg = kSigned,
                            .policy = "10",
                            .appType = 20,
                            .languageId = 47,
                            .startTime = 0xFFFFFFFFFFFFFFF0ULL,
                            .responseTime = 1700000000000ULL,
                            .offsetSync = true}),
            99,
            {{0, kSigned},
             {1, S("10")},
             {2, I(20)},
             {3, I(47)},
             {4, Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xF0}},
             {5, L(1700000000000)},
             {6, B(true)}},
            2),
        row<VazaQxCodePinStatusReqMsg>("otp getPinStatus", C::getPinStatus(kSigned, "10", 20, 47),
                                       107, {{0, kSigned}, {1, S("10")}, {2, I(20)}, {3, I(47)}},
                                       2),
        row<VazaQxCodeUnblockOtpReqMsg>(
            "otp unblock", C::unblock(kSigned, "UBC123", "1357", "10", 20, 47), 101,
            {{0, kSigned}, {1, S("UBC123")}, {2, S("1357")}, {3, S("10")}, {4, I(20)}, {5, I(47)}}),
        row<VazaQxCodeChangePinReqMsg>(
            "otp changePin", C::changePin(kSigned, "1357", "10", 20, 47), 105,
            {{0, kSigned}, {1, S("1357")}, {2, S("10")}, {3, I(20)}, {4, I(47)}}),
        row<VazaQxCodeActivateFingerPrintReqMsg>("otp activateFingerprint",
                                                 C::activateFingerprint(kSigned, 47), 156,
                                                 {{0, kSigned}, {1, I(47)}}),
    };
}

// Compares each message first by what the object says and then by what its bytes say. The ASSERT
// checks end the whole function, so after one of them fails the remaining cases are not run; a
// failed EXPECT lets the loop go on.
void checkCases(const std::vector<BuilderCase>& cases) {
    for (const auto& c : cases) {
        // Names the case in each failure below, since the checks themselves are the same for all
        // rows.
        SCOPED_TRACE(c.name);
        // The builder has to return a message that is already generated. Nothing here generates
        // it, and the buffer read below depends on it.
        ASSERT_TRUE(c.built->isGenerated());
        EXPECT_EQ(c.built->getType(), c.type);

        // The frame itself, read back without the class: header and every field.
        VizMessage frame;
        // Stops here if the bytes do not parse, because every check that follows reads from this
        // frame.
        ASSERT_TRUE(frame.initializeVizMsg(c.built->messageBuffer()));
        EXPECT_EQ(frame.getType(), c.type);
        // The subtype is 1 for all messages of both services, so the rows do not carry it.
        EXPECT_EQ(frame.getSubType(), 1);
        EXPECT_EQ(frame.getVersion(), c.version);
        // Has to be an ASSERT, since the loop below uses one index for both lists and relies on
        // their being equally long.
        ASSERT_EQ(frame.getNumberOfFields(), c.expected.size());
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            // The entries are optional values, so an absent field and a present but empty one are
            // not equal. The index is printed because it is what the rows name their fields by.
            EXPECT_EQ(frame.fields()[i], c.expected[i]) << "field " << i;
        }
    }
}

TEST(MessageBuildersTest, BinaryServiceBuildersFillTheirMessages) {
    // The table is built inside the test, so a failed index check in row() is counted against this
    // test as well.
    checkCases(mid2Cases());
}

TEST(MessageBuildersTest, OneTimeCodeBuildersFillTheirMessages) {
    // Kept as a test of its own, so that a fatal failure in the other table does not hide the
    // result of this one.
    checkCases(qxCodeCases());
}

}  // namespace
