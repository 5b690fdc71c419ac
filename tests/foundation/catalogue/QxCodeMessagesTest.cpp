/*
 * Exercises the one-time code, PIN and enrolment messages, with most weight on replies that carry
 * other messages inside them. Unblock information is a frame of its own within a reply, and it
 * holds an array frame whose elements are merchant frames, so one parse can go three levels down.
 * Requests are read back with parsed(), while most replies go through parseReply() and a checked
 * cast. Two further rules are tested along the way: status values travel as a single byte, and
 * description() must not reveal the one-time code.
 */
#include <gtest/gtest.h>

#include <limits>

#include "CatalogueTestSupport.h"
#include "catalogue/QxCodeMessages.h"

using namespace catalogue_test;

TEST(QxCodeMessages, TypeCodesVersionsAndReplyTable) {
    // The optional last argument is the version, given as 2 for codes 99 and 107 alone. Merchant
    // and unblock information are marked true like the replies, although they also occur nested
    // inside other messages.
    checkCatalogue({
        row<VazaQxCodeRequestActivationShortCodeReqMsg>("RequestActivationShortCodeReq", 93, false),
        row<VazaQxCodeRequestActivationShortCodeRespMsg>("RequestActivationShortCodeResp", 94,
                                                         true),
        row<VazaQxCodeActivateShortCodeReqMsg>("ActivateShortCodeReq", 95, false),
        row<VazaQxCodeActivateShortCodeRespMsg>("ActivateShortCodeResp", 96, true),
        row<VazaQxCodeEstablishSmsSessionAndCreateChallengeReqMsg>("EstablishReq", 97, false),
        row<VazaQxCodeEstablishSmsSessionAndCreateChallengeRespMsg>("EstablishResp", 98, true),
        row<VazaQxCodeGenerateOtpReqMsg>("GenerateOtpReq", 99, false, 2),
        row<VazaQxCodeGenerateOtpRespMsg>("GenerateOtpResp", 100, true),
        row<VazaQxCodeUnblockOtpReqMsg>("UnblockOtpReq", 101, false),
        row<VazaQxCodeUnblockOtpRespMsg>("UnblockOtpResp", 102, true),
        row<VazaQxCodeChangePinReqMsg>("ChangePinReq", 105, false),
        row<VazaQxCodeChangePinRespMsg>("ChangePinResp", 106, true),
        row<VazaQxCodePinStatusReqMsg>("PinStatusReq", 107, false, 2),
        row<VazaQxCodePinStatusRespMsg>("PinStatusResp", 108, true),
        row<VazaQxCodeSmsActivateReqMsg>("SmsActivateReq", 109, false),
        row<VazaQxCodeSmsActivateRespMsg>("SmsActivateResp", 110, true),
        row<VazaQxCodeGenerateOtpPinBlockedRespMsg>("GenerateOtpPinBlockedResp", 121, true),
        row<VazaQxCodeMerchantInfo>("MerchantInfo", 122, true),
        row<VazaQxCodeUnblockInfo>("UnblockInfo", 123, true),
        row<VazaQxCodeActivateFingerPrintReqMsg>("ActivateFingerPrintReq", 156, false),
        row<VazaQxCodeActivateFingerPrintRespMsg>("ActivateFingerPrintResp", 157, true),
    });
}

TEST(QxCodeMessages, OtpRequestWritesItsTimesAsUnsignedLongs) {
    VazaQxCodeGenerateOtpReqMsg otp;
    otp.clientSignedMsg = Bytes{0x5A};
    otp.policyId = "10";
    otp.appType = 1;
    otp.languageId = 2;
    // The largest 64-bit value and 2^63 do not fit a signed Long. Read as signed they would turn
    // into -1 and the most negative number, so both prove that the times stay unsigned in each
    // direction.
    otp.sendTime = std::numeric_limits<std::uint64_t>::max();
    otp.responseTime = 0x8000000000000000u;
    otp.offsetSyncOnly = true;
    const Bytes bytes = generated(otp);
    // The frame starts with version 02, followed by 0x63, which is 99. Application type and
    // language are both four-byte integers side by side, and their different values 1 and 2 fix
    // which comes first.
    EXPECT_EQ(bytes, hex("AB 0000003C 02 63 01 00"
                         "00000001 5A"
                         "00000002 3130"
                         "00000004 00000001"
                         "00000004 00000002"
                         "00000008 FFFFFFFFFFFFFFFF"
                         "00000008 8000000000000000"
                         "00000001 01"));
    const auto back = parsed<VazaQxCodeGenerateOtpReqMsg>(bytes);
    EXPECT_EQ(back.sendTime, std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(back.responseTime, 0x8000000000000000u);
    EXPECT_TRUE(back.offsetSyncOnly);
    // The version is read from the frame as well as written to it.
    EXPECT_EQ(back.getVersion(), 2);
}

TEST(QxCodeMessages, OtpReplyWithNestedUnblockInformationRoundTrips) {
    VazaQxCodeUnblockInfo info;
    // 0x102 is 258, so one byte of it leaves 0x02 and the reader sees 2.
    info.pinStatus = 0x102;  // only the low byte travels
    info.blockedMerchants = std::vector<VazaQxCodeMerchantInfo>{
        VazaQxCodeMerchantInfo::merchantInfoWithName("Rezeraz", "Sperret", 1),
        VazaQxCodeMerchantInfo::merchantInfoWithName("Butikk", std::nullopt, 258),
    };
    VazaQxCodeGenerateOtpRespMsg reply;
    reply.otpCode = "482913";
    reply.unblockInfo = info;

    // The reply is written and read in one step, so the nested frame, the array and both merchants
    // must survive together.
    auto message = parseReply(generated(reply));
    auto* otp = dynamic_cast<VazaQxCodeGenerateOtpRespMsg*>(message.get());
    ASSERT_NE(otp, nullptr);
    EXPECT_EQ(otp->otpCode, "482913");
    // The checks go inwards level by level, since each inner value can be dereferenced only once
    // the outer one is known to be present.
    ASSERT_TRUE(otp->unblockInfo.has_value());
    EXPECT_EQ(otp->unblockInfo->pinStatus, 2);
    ASSERT_TRUE(otp->unblockInfo->blockedMerchants.has_value());
    ASSERT_EQ(otp->unblockInfo->blockedMerchants->size(), 2u);
    const auto& first = (*otp->unblockInfo->blockedMerchants)[0];
    EXPECT_EQ(first.status, 1);
    EXPECT_EQ(first.name, "Rezeraz");
    EXPECT_EQ(first.details, "Sperret");
    // The image follows from status 1, the blocked state.
    EXPECT_EQ(first.statusImage(), "brukersted_blokkert.png");
    const auto& second = (*otp->unblockInfo->blockedMerchants)[1];
    EXPECT_EQ(second.status, 2);  // 258 cut to its low byte
    EXPECT_FALSE(second.details.has_value());

    // The one-time code is never shown whole.
    const std::string description = otp->description();
    // The digits may not appear anywhere in the text, while the class name and the nested merchant
    // name must. The description therefore covers the unblock information but keeps the code back.
    // On failure the whole text is printed.
    EXPECT_EQ(description.find("482913"), std::string::npos) << description;
    EXPECT_NE(description.find("VazaQxCodeGenerateOtpRespMsg"), std::string::npos);
    EXPECT_NE(description.find("Rezeraz"), std::string::npos);
}

TEST(QxCodeMessages, OtpReplyWithoutUnblockInformationStillParses) {
    auto message = parseReply(frame(100, {hex("313233")}));
    // This frame ends after its first field. Missing trailing fields do not make the reply
    // invalid; they leave their members unset.
    auto* otp = dynamic_cast<VazaQxCodeGenerateOtpRespMsg*>(message.get());
    ASSERT_NE(otp, nullptr);
    EXPECT_EQ(otp->otpCode, "123");
    EXPECT_FALSE(otp->unblockInfo.has_value());

    // A nested field too short to be a frame is no unblock information either.
    auto truncated = parseReply(frame(100, {hex("313233"), hex("AB000000")}));
    // The nested field holds AB and three of the four length bytes. The reply around it must still
    // parse, with the nested part treated as absent.
    auto* otpTruncated = dynamic_cast<VazaQxCodeGenerateOtpRespMsg*>(truncated.get());
    ASSERT_NE(otpTruncated, nullptr);
    EXPECT_FALSE(otpTruncated->unblockInfo.has_value());
}

TEST(QxCodeMessages, UnblockInformationWithCountZeroHasNoList) {
    // The nested frame has status 0 and an array with count 0. Status 0 is an ordinary value, but
    // a count of 0 reads as no list instead of an empty one, so callers have to test has_value()
    // before they use the list.
    const Bytes nested = frame(123, {Bytes{0}, arrayFrame({})});
    auto message = parseReply(frame(121, {nested}));
    auto* blocked = dynamic_cast<VazaQxCodeGenerateOtpPinBlockedRespMsg*>(message.get());
    ASSERT_NE(blocked, nullptr);
    ASSERT_TRUE(blocked->unblockInfo.has_value());
    EXPECT_EQ(blocked->unblockInfo->pinStatus, 0);
    EXPECT_FALSE(blocked->unblockInfo->blockedMerchants.has_value());
    // This reply adds no text of its own: its description is that of the nested information.
    EXPECT_EQ(blocked->description(), blocked->unblockInfo->description());
}

TEST(QxCodeMessages, PinStatusReplyReadsTheUnblockInformationFields) {
    // A merchant is written as status, name and details; 4E and 44 are the letters N and D.
    const Bytes merchant = frame(122, {Bytes{0}, hex("4E"), hex("44")});
    // Status and merchant array are direct fields of this reply, without the frame of type 123
    // that wraps them in the one-time code replies.
    auto message = parseReply(frame(108, {Bytes{1}, arrayFrame({merchant})}));
    auto* status = dynamic_cast<VazaQxCodePinStatusRespMsg*>(message.get());
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->pinStatus, 1);
    ASSERT_TRUE(status->blockedMerchants.has_value());
    ASSERT_EQ(status->blockedMerchants->size(), 1u);
    EXPECT_EQ(status->blockedMerchants->front().name, "N");
    // The text is compared whole, so spacing and punctuation are part of what is pinned.
    EXPECT_EQ(status->description(),
              "[ VazaQxCodePinStatusRespMsg : {PinStatus = 1, Merchants = {Status: 0, Name: N, "
              "Details: D}]");
}

TEST(QxCodeMessages, MerchantStateImages) {
    EXPECT_EQ(VazaQxCodeMerchantInfo::imageForState(0), "brukersted_ok.png");
    EXPECT_EQ(VazaQxCodeMerchantInfo::imageForState(1), "brukersted_blokkert.png");
    EXPECT_EQ(VazaQxCodeMerchantInfo::imageForState(2), "brukersted_offline.png");
    // States outside 0 to 2 have no image at all, and no fallback picture is returned. Callers
    // must check the result on both sides of the range, hence 3 and -1.
    EXPECT_FALSE(VazaQxCodeMerchantInfo::imageForState(3).has_value());
    EXPECT_FALSE(VazaQxCodeMerchantInfo::imageForState(-1).has_value());
}

TEST(QxCodeMessages, EnrolmentRepliesRead) {
    auto activation =
        parseReply(frame(94, {Bytes{4}, hex("5445535420"), hex("32323030"), Bytes{1}}));
    // The SMS text in this frame ends in 0x20. The space must be kept when the field is read,
    // because the text is meant to be sent as it stands.
    auto* requested = dynamic_cast<VazaQxCodeRequestActivationShortCodeRespMsg*>(activation.get());
    ASSERT_NE(requested, nullptr);
    EXPECT_EQ(requested->status, 4);
    EXPECT_EQ(requested->smsTextToSendForPhoneNumberAutoDetect, "TEST ");
    EXPECT_EQ(requested->phoneNumberWhereToSendSms, "2200");
    EXPECT_TRUE(requested->canSetPin);

    VazaQxCodeActivateShortCodeRespMsg activated;
    activated.midSerialNumber = Bytes{1, 2, 3};
    // Parentheses give 24 bytes of 0x11; braces would make a list of two bytes.
    activated.midBasisKey = Bytes(24, 0x11);
    activated.customerId = "C1";
    activated.commonName = "Ola Nordmann";
    activated.smsSessionData = Bytes{9};
    auto back = parseReply(generated(activated));
    auto* read = dynamic_cast<VazaQxCodeActivateShortCodeRespMsg*>(back.get());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->midSerialNumber, (Bytes{1, 2, 3}));
    EXPECT_EQ(read->midBasisKey, Bytes(24, 0x11));
    EXPECT_EQ(read->smsSessionData, Bytes{9});
    // The description shows name and customer id and leaves out the key and the session data set
    // above.
    EXPECT_EQ(read->description(), "Name: Ola Nordmann, ID: C1");

    auto challenge = parseReply(frame(98, {Bytes{0}, Bytes{7}, Bytes{8, 9}, std::nullopt,
                                           VizMessage::intToBytes(-3), hex("4F4B")}));
    // The first status is one byte, whereas the update status is a signed four-byte integer that
    // can be negative, here -3. The empty slot between the challenge and the update status reads
    // as missing session data.
    auto* session =
        dynamic_cast<VazaQxCodeEstablishSmsSessionAndCreateChallengeRespMsg*>(challenge.get());
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->sessionStatus, 0);
    EXPECT_EQ(session->challenge, (Bytes{8, 9}));
    EXPECT_FALSE(session->sessionDataEncrypted.has_value());
    EXPECT_EQ(session->updateStatus, -3);
    EXPECT_EQ(session->updateMessage, "OK");
}

TEST(QxCodeMessages, RequestsRoundTrip) {
    VazaQxCodeActivateShortCodeReqMsg activate;
    activate.identifier = "id";
    activate.pin.emplace("1234");
    activate.hwData = Bytes{0xAA};
    activate.mobileNumber = "+4799999999";
    activate.languageId = 1;
    const auto activateBack = parsed<VazaQxCodeActivateShortCodeReqMsg>(generated(activate));
    // The count is that of the message layout: nine fields, though just five members were set.
    EXPECT_EQ(activateBack.getNumberOfFields(), 9u);
    // The PIN is tested for presence first, then compared through view().
    ASSERT_TRUE(activateBack.pin);
    EXPECT_EQ(activateBack.pin->view(), "1234");
    EXPECT_EQ(activateBack.mobileNumber, "+4799999999");
    EXPECT_EQ(activateBack.languageId, 1);

    VazaQxCodeUnblockOtpReqMsg unblock;
    unblock.ubc = "ABCD";
    unblock.pinCodeNew.emplace("4321");
    unblock.appType = 5;
    const auto unblockBack = parsed<VazaQxCodeUnblockOtpReqMsg>(generated(unblock));
    EXPECT_EQ(unblockBack.ubc, "ABCD");
    ASSERT_TRUE(unblockBack.pinCodeNew);
    EXPECT_EQ(unblockBack.pinCodeNew->view(), "4321");
    EXPECT_EQ(unblockBack.appType, 5);

    VazaQxCodeEstablishSmsSessionAndCreateChallengeReqMsg establish;
    establish.policyId = "10";
    // The leading zeros must come back, because the sequence number is treated as a byte string
    // and not as a number.
    establish.midSequenceNumber = Bytes{0, 0, 0, 9};
    establish.clientVersion = "3.0";
    const auto establishBack =
        parsed<VazaQxCodeEstablishSmsSessionAndCreateChallengeReqMsg>(generated(establish));
    EXPECT_EQ(establishBack.policyId, "10");
    EXPECT_EQ(establishBack.midSequenceNumber, (Bytes{0, 0, 0, 9}));
    EXPECT_EQ(establishBack.clientVersion, "3.0");

    VazaQxCodeActivateFingerPrintRespMsg fingerprint;
    fingerprint.fingerprintToken = Bytes(32, 0x7F);
    // A 32-byte token of one repeated value shows that the field is returned in full length.
    EXPECT_EQ(parsed<VazaQxCodeActivateFingerPrintRespMsg>(generated(fingerprint)).fingerprintToken,
              Bytes(32, 0x7F));
}
