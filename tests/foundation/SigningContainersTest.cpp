/*
 * Checks the byte frames of the challenge, source, signed and cryptogram messages against
 * hand-written hexadecimal constants. The messages nest: a challenge frame becomes a field of an
 * identity or payment source, and the source frame with a signature block becomes the fields of a
 * signed message. The tests follow that path in both directions, building the frames and then
 * parsing them back into getters and a nested challenge. The shared constants are defined from the
 * inside out, so a change to the challenge frame also changes the frames and lengths around it.
 * The remaining tests fix how absent values, short frames, wrong widths, text outside ISO 8859-1
 * and printed descriptions are handled.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "ChallengeMsg.h"
#include "CommonUtil.h"
#include "CryptogramMessages.h"
#include "LogCapture.h"
#include "OpenSslReference.h"
#include "QXCryptoUtil.h"
#include "SignedMsg.h"
#include "SourceMsg.h"

using reference::hex;

namespace {

// Joins the parts in the order given and adds no lengths or separators, so the length prefix of a
// nested frame must already stand at the end of the part before it.
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes result;
    for (const auto& part : parts) result.insert(result.end(), part.begin(), part.end());
    return result;
}

// The device's serial number 00 11 22 33 44 55 66 77, as the sources carry it.
const Bytes kSerial = hex("0011223344556677");
// A source carries the id as the ASCII digits of its hexadecimal form, sixteen bytes instead of
// eight: 00 11 becomes 30 30 31 31.
const Bytes kSerialHex = hex("30303131323233333434353536363737");

// SHA-1 of "abc".
const Bytes kHashedAbc = hex("A9993E364706816ABA3E25717850C26C9CD0D89D");

// The number after AB counts the bytes that follow it: four header bytes, then fields with a
// four-byte length each. Here that is 4 + 8 + 24 + 7 + 6 = 49, or 0x31. With AB and the length
// itself the frame has 54 bytes, the 0x36 that introduces it inside the source frames. It must be
// defined before kIdentitySourceFrame, which copies it during initialization.
const Bytes kChallengeFrame =
    hex("AB 00000031 01 00 00 00"
        "00000004 C1C2C3C4"
        "00000014 A9993E364706816ABA3E25717850C26C9CD0D89D"
        "00000003 616263"
        "00000002 5E55");

// Signature type 50, id type 1, reference "Ordre 7", the challenge above.
const Bytes kIdentitySourceFrame = cat({hex("AB 00000067 01 02 02 00"
                                            "00000001 32"
                                            "00000010 30303131323233333434353536363737"
                                            "00000001 01"
                                            "00000007 4F726472652037"
                                            "00000036"),
                                        kChallengeFrame});

// The serial number stands here twice in its raw eight-byte form, not as ASCII digits. The counter
// 2 takes eight bytes, so the block has 2 + 8 + 8 + 8 + 8 = 34 bytes, the 0x22 seen as its length
// in the signed message.
const Bytes kSignatureBlock =
    hex("0001 0011223344556677 0011223344556677 0000000000000002 A1A2A3A4A5A6A7A8");

// The hash is computed here but written out in kChallengeFrame, so comparing the two also checks
// the SHA-1 helper.
ChallengeMsg sampleChallenge() {
    return ChallengeMsg::createChallengeMsg(hex("C1C2C3C4"), QXCryptoUtil::sha1FromString("abc"),
                                            hex("616263"), hex("5E55"));
}

}  // namespace

TEST(SigningContainers, BuildersProduceTheExactFrames) {
    const ChallengeMsg challenge = sampleChallenge();
    EXPECT_EQ(challenge.messageBuffer(), kChallengeFrame);

    // The builder returns an optional with the frame already generated and subtype 2 in the
    // header. hexify must yield the same sixteen digits as kSerialHex for the frames to match.
    const auto source = IdentitySourceMsg::createIdentitySourceMsg(
        50, 1, CommonUtil::hexify(kSerial), std::string("Ordre 7"), challenge.messageBuffer());
    ASSERT_TRUE(source);
    EXPECT_EQ(source->messageBuffer(), kIdentitySourceFrame);

    // Unlike the identity builder above, this leaves the frame to a separate generateMessage call,
    // and the id is passed in already as ASCII digits. The amount 12345 is 0x3039, sent in eight
    // bytes. Currency and amount add 7 and 12 bytes to the 103 counted in the identity source,
    // giving 122, or 0x7A.
    PaymentSourceMsg payment = PaymentSourceMsg::initWithAllValues({.subType = 0,
                                                                    .signatureType = 50,
                                                                    .idValue = kSerialHex,
                                                                    .idType = 1,
                                                                    .reference = "Ordre 7",
                                                                    .challenge = kChallengeFrame,
                                                                    .currency = "NOK",
                                                                    .amount = 12345});
    ASSERT_TRUE(payment.generateMessage());
    EXPECT_EQ(payment.messageBuffer(), cat({hex("AB 0000007A 01 03 00 00"
                                                "00000001 32"
                                                "00000010 30303131323233333434353536363737"
                                                "00000001 01"
                                                "00000007 4F726472652037"
                                                "00000036"),
                                            kChallengeFrame,
                                            hex("00000003 4E4F4B"
                                                "00000008 0000000000003039")}));
    // With amount and currency but no operation, fields 0..6 go out.
    EXPECT_EQ(payment.getNumberOfFields(), 7u);

    // Asserted rather than expected, because the signed message below is built from this same
    // constant.
    ASSERT_EQ(
        CommonUtil::encodeSignatureWithCounter(2, hex("0001"), kSerial, hex("A1A2A3A4A5A6A7A8")),
        kSignatureBlock);
    // The source goes in unchanged with its own header. The length is 4 + (4 + 108) + (4 + 34) =
    // 154, or 0x9A.
    const SignedMsg signedMsg = SignedMsg::createSignedMsg(kIdentitySourceFrame, kSignatureBlock);
    EXPECT_EQ(signedMsg.messageBuffer(),
              cat({hex("AB 0000009A 01 00 02 00 0000006C"), kIdentitySourceFrame, hex("00000022"),
                   kSignatureBlock}));
}

// Fields are known by position alone, so a missing value before a later one must still send a zero
// length; dropping it would shift the fields behind it.
TEST(SigningContainers, MissingValuesGoOutAsEmptyFields) {
    // A challenge without merchant challenge still sends all four fields.
    ChallengeMsg challenge =
        ChallengeMsg::createChallengeMsg(hex("C1"), hex("D2"), std::nullopt, hex("E3"));
    EXPECT_EQ(challenge.messageBuffer(),
              hex("AB 00000017 01 00 00 00 00000001 C1 00000001 D2 00000000 00000001 E3"));
    // Four zero lengths and the four header bytes give 20, or 0x14.
    challenge =
        ChallengeMsg::createChallengeMsg(std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(challenge.messageBuffer(),
              hex("AB 00000014 01 00 00 00 00000000 00000000 00000000 00000000"));

    // The id type is never set, yet field 2 goes out empty because field 3 was set after it, even
    // though to no value. Field 4, the challenge, was not touched and is left out, so the length
    // is 4 + 5 + 4 + 4 + 4 = 21, or 0x15.
    IdentitySourceMsg source;
    source.setSignatureType(51);
    source.setReference(std::nullopt);
    source.setIdValue(Bytes{});
    ASSERT_TRUE(source.generateMessage());
    EXPECT_EQ(source.messageBuffer(),
              hex("AB 00000015 01 02 00 00 00000001 33 00000000 00000000 00000000"));

    // Setting field 5 makes the count six, since numbering starts at 0 and the unset fields
    // between are counted.
    EncryptSourceMsg encrypt;
    encrypt.setSignatureType(52);
    encrypt.setEncryptChallenge(hex("DDDD"));
    ASSERT_TRUE(encrypt.generateMessage());
    EXPECT_EQ(encrypt.getNumberOfFields(), 6u);
    EXPECT_EQ(encrypt.getType(), 6);
    EXPECT_EQ(encrypt.getFieldNumber(5), hex("DDDD"));
}

// The subtype depends on how a message is made: a plain constructor gives 0 for an identity
// source, while its builder gives 2. The table holds these apart so that a change to a default
// does not alter the bytes another caller sends.
TEST(SigningContainers, EachCallerKeepsItsSubtype) {
    struct Case {
        const char* name;
        Bytes frame;
        std::uint8_t type;
        std::uint8_t subType;
    };
    // Takes the message by value, since generating changes it and the table passes temporaries of
    // different types.
    auto framed = [](auto message) {
        message.generateMessage();
        return message.messageBuffer();
    };
    const Case cases[] = {
        {"identity source", framed(IdentitySourceMsg()), 2, 0},
        {"identity source with subtype", framed(IdentitySourceMsg(0)), 2, 0},
        {"identity source builder",
         IdentitySourceMsg::createIdentitySourceMsg(50, 1, kSerialHex, std::nullopt, std::nullopt)
             ->messageBuffer(),
         2, 2},
        {"identity source of all values",
         framed(IdentitySourceMsg::initWithAllValues(
             {.subType = 5, .signatureType = 50, .idValue = kSerialHex, .idType = 1})),
         2, 5},
        {"received source", framed(SourceMsg(1, 0)), 1, 0},
        {"payment source", framed(PaymentSourceMsg()), 3, 0},
        {"payment source with subtype", framed(PaymentSourceMsg(4)), 3, 4},
        {"encrypt source", framed(EncryptSourceMsg()), 6, 0},
        {"challenge", framed(ChallengeMsg()), 0, 0},
        {"signed message with subtype", framed(SignedMsg(0)), 0, 0},
        {"signed message builder", SignedMsg::createSignedMsg(hex("01"), hex("02")).messageBuffer(),
         0, 2},
        {"encoded cryptogram", framed(Mid2EncodedCryptogramMsg()), 1, 54},
        {"ssid plaintext", framed(Mid2SSIDEncodedPlaintextMsg()), 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Nine bytes are AB, the length and the four header bytes. Asserting the size first keeps
        // the indexes below within the frame.
        ASSERT_GE(c.frame.size(), 9u);
        EXPECT_EQ(c.frame[0], 0xAB);
        EXPECT_EQ(c.frame[5], 1);
        EXPECT_EQ(c.frame[6], c.type);
        EXPECT_EQ(c.frame[7], c.subType);
    }
}

TEST(SigningContainers, ParsingReadsTheGoldenFramesBack) {
    const auto signedMsg = SignedMsg::initWithMessageBuffer(
        cat({hex("AB 0000009A 01 00 02 00 0000006C"), kIdentitySourceFrame, hex("00000022"),
             kSignatureBlock}));
    ASSERT_TRUE(signedMsg);
    EXPECT_EQ(signedMsg->getSubType(), 2);
    EXPECT_EQ(signedMsg->getSignature(), kSignatureBlock);
    // Asserted because the source is dereferenced next to parse the inner frame.
    ASSERT_EQ(signedMsg->getSource(), kIdentitySourceFrame);

    const auto source = IdentitySourceMsg::initWithBuffer(*signedMsg->getSource());
    ASSERT_TRUE(source);
    EXPECT_EQ(source->getSignatureType(), 50);
    EXPECT_EQ(source->getIdValue(), kSerialHex);
    EXPECT_EQ(source->getIdType(), 1);
    EXPECT_EQ(source->getReference(), "Ordre 7");

    ChallengeMsg challenge;
    // Field 4 holds a complete frame, which is parsed into the given message; its members can then
    // be read directly.
    ASSERT_TRUE(source->getVizFieldNumber(4, challenge));
    EXPECT_EQ(challenge.challengeData, hex("C1C2C3C4"));
    EXPECT_EQ(challenge.hashedText, kHashedAbc);
    EXPECT_EQ(challenge.merchantChallenge, hex("616263"));
    EXPECT_EQ(challenge.sessionField, hex("5E55"));

    // A copy of another container keeps that container's header and fields.
    const auto copy = IdentitySourceMsg::initWithVizMsg(*source);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->getChallenge(), kChallengeFrame);

    PaymentSourceMsg payment = PaymentSourceMsg::initWithAllValues({.subType = 0,
                                                                    .signatureType = 50,
                                                                    .idValue = kSerialHex,
                                                                    .idType = 1,
                                                                    .reference = "Ordre 7",
                                                                    .challenge = kChallengeFrame,
                                                                    .currency = "NOK",
                                                                    .amount = 12345});
    payment.generateMessage();
    const auto parsedPayment = PaymentSourceMsg::initWithVizMsg(payment);
    ASSERT_TRUE(parsedPayment);
    EXPECT_EQ(parsedPayment->getCurrency(), "NOK");
    EXPECT_EQ(parsedPayment->getAmount(), 12345);
    // The payment was built without an operation, so its frame ends at field 6 and the getter
    // falls back to 0.
    EXPECT_EQ(parsedPayment->getOperation(), 0);
    EXPECT_EQ(parsedPayment->getReference(), "Ordre 7");
}

TEST(SigningContainers, ReceivedSourceTakesTheFramesHeaderAndShortFramesGiveNoObject) {
    // The approval screens make a type 1 source and replace its buffer with the request's
    // source message; its signature type may be an ASCII digit.
    SourceMsg received(1, 0);
    received.setMessageBuffer(hex("AB 0000000E 01 02 00 00 00000001 32 00000000 00000001 01"));
    ASSERT_TRUE(received.parseMessage());
    // The type comes from the parsed header and replaces the 1 given to the constructor.
    EXPECT_EQ(received.getType(), 2);
    // The byte 0x32 is returned as it stands: the character '2' and the number 50 are the same
    // value here.
    EXPECT_EQ(received.getSignatureType(), '2');
    // A field sent with length zero reads as no value, and so does the reference below, whose
    // field is not in the frame at all.
    EXPECT_EQ(received.getIdValue(), std::nullopt);
    EXPECT_EQ(received.getIdType(), 1);
    EXPECT_EQ(received.getReference(), std::nullopt);

    LogCapture log;
    // The second frame has eight bytes, one short of the nine that a header takes.
    for (const Bytes& frame : {Bytes{}, hex("AB 00000004 01 02 00")}) {
        EXPECT_FALSE(IdentitySourceMsg::initWithBuffer(frame));
        EXPECT_FALSE(PaymentSourceMsg::initWithMessageBuffer(frame));
        EXPECT_FALSE(SignedMsg::initWithMessageBuffer(frame));
    }
    // A header alone is a source without fields: every getter gives its kind's default.
    const auto empty = IdentitySourceMsg::initWithBuffer(hex("AB 00000004 01 02 00 00"));
    ASSERT_TRUE(empty);
    // 255 marks a signature type that was not sent, which keeps it apart from a sent 0.
    EXPECT_EQ(empty->getSignatureType(), 255);
    EXPECT_EQ(empty->getChallenge(), std::nullopt);
}

// Setting a high field number fills the gap below it with empty fields: transaction info is field
// 10, so eleven fields are sent although only four were set.
TEST(SigningContainers, SignedMessageOptionalFields) {
    SignedMsg message(2);
    message.setSource(hex("01"));
    message.setOperationType(-1);
    message.setMerchantId(77);
    message.setTransactionInfo(std::string("Kj\xC3\xB8p"));
    ASSERT_TRUE(message.generateMessage());

    const auto parsed = SignedMsg::initWithMessageBuffer(message.messageBuffer());
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->getNumberOfFields(), 11u);
    EXPECT_EQ(parsed->getFieldNumber(2), std::nullopt);
    // The field keeps -1 as four bytes of FF, but the getter on the next line reports 0 for it.
    // Code that needs the sent bytes must read the field itself.
    EXPECT_EQ(parsed->getFieldNumber(7), hex("FFFFFFFF"));
    EXPECT_EQ(parsed->getOperationType(), 0);
    EXPECT_EQ(parsed->getMerchantId(), 77);
    EXPECT_EQ(parsed->getTransactionInfo(), "Kj\xC3\xB8p");
    // Text is held as UTF-8 in memory and sent as ISO 8859-1: ø is C3 B8 in the string and the
    // single byte F8 in the field.
    EXPECT_EQ(parsed->getFieldNumber(10), hex("4B6AF870"));
}

// Only the cryptogram carries a length; the parts before it are recognized by their fixed widths
// of 2, 8, 2 and 8 bytes. One part of another width would move those behind it, so the record
// gives no buffer instead.
TEST(SigningContainers, CryptogramRecordIsFixedWidth) {
    BidCryptogram record;
    record.keySetID = hex("0001");
    record.uid = kSerial;
    record.tokenType = CommonUtil::dataFromInt16(1);
    record.transactionSequenceNumber = CommonUtil::dataFromInt64(0x0102);
    // Sets the cryptogram and its four length bytes together, here 40 or 0x28.
    record.setCryptogram(Bytes(40, 0xCC));
    const auto buffer = record.getDataBuffer();
    ASSERT_TRUE(buffer);
    EXPECT_EQ(*buffer,
              cat({hex("0001 0011223344556677 0001 0000000000000102 00000028"), Bytes(40, 0xCC)}));

    // No cryptogram: an empty one with length 0.
    BidCryptogram emptyCryptogram = record;
    emptyCryptogram.setCryptogram(std::nullopt);
    EXPECT_EQ(emptyCryptogram.getDataBuffer(),
              hex("0001 0011223344556677 0001 0000000000000102 00000000"));

    LogCapture log;
    // A record with no parts set has none of the required widths and gives no buffer.
    EXPECT_FALSE(BidCryptogram().getDataBuffer());
    struct Case {
        const char* name;
        void (*spoil)(BidCryptogram&);
    };
    // One part is spoilt in each case. Adding a byte straight to the cryptogram leaves 41 bytes
    // against a stored length of 40, and the length 0028 has the right value but two bytes instead
    // of four.
    const Case cases[] = {
        {"short key set id", [](BidCryptogram& r) { r.keySetID = hex("01"); }},
        {"long key set id", [](BidCryptogram& r) { r.keySetID = hex("000100"); }},
        {"short uid", [](BidCryptogram& r) { r.uid = hex("00112233445566"); }},
        {"hexadecimal uid", [](BidCryptogram& r) { r.uid = kSerialHex; }},
        {"short token type", [](BidCryptogram& r) { r.tokenType = hex("01"); }},
        {"short sequence number",
         [](BidCryptogram& r) { r.transactionSequenceNumber = CommonUtil::dataFromInt32(5); }},
        {"length out of step", [](BidCryptogram& r) { r.cryptogram.push_back(0); }},
        {"short length part", [](BidCryptogram& r) { r.cryptogramLengthBytes = hex("0028"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case, so that a refusal can only come from the part spoilt in that
        // case.
        BidCryptogram spoilt = record;
        c.spoil(spoilt);
        EXPECT_FALSE(spoilt.getDataBuffer());
    }
}

// The plaintext message sends a four-byte 1 ahead of the text without the test setting it.
TEST(SigningContainers, CryptogramMessagesFrameTheirFields) {
    Mid2SSIDEncodedPlaintextMsg plaintext;
    plaintext.plainText = hex("ABCD");
    ASSERT_TRUE(plaintext.generateMessage());
    EXPECT_EQ(plaintext.messageBuffer(),
              hex("AB 00000012 01 01 01 00 00000004 00000001 00000002 ABCD"));

    Mid2EncodedCryptogramMsg encoded;
    encoded.smsSessionId = hex("5151");
    encoded.midChallengeId = hex("6161");
    encoded.midCryptogram = hex("0001 0011223344556677 0002");
    // The sequence number and uid are set but do not appear in the expected frame, which has three
    // fields: 4 + 6 + 6 + 16 = 32, or 0x20.
    encoded.midSequenceNo = 9;
    encoded.uid = kSerial;
    ASSERT_TRUE(encoded.generateMessage());
    EXPECT_EQ(encoded.messageBuffer(),
              hex("AB 00000020 01 01 36 00 00000002 5151 00000002 6161 0000000C 0001 "
                  "0011223344556677 0002"));
}

// A reference or currency outside ISO 8859-1 would be signed as something else.
TEST(SigningContainers, TextOutsideLatin1GivesNoSource) {
    // The builder generates the frame itself, so the failure shows as an empty optional.
    EXPECT_FALSE(IdentitySourceMsg::createIdentitySourceMsg(
        50, 1, kSerialHex, std::string("Ordre \u20ac"), kChallengeFrame));
    PaymentSourceMsg payment = PaymentSourceMsg::initWithAllValues({.subType = 0,
                                                                    .signatureType = 50,
                                                                    .idValue = kSerialHex,
                                                                    .idType = 1,
                                                                    .reference = "Ordre 7",
                                                                    .challenge = kChallengeFrame,
                                                                    .currency = "\u20ac",
                                                                    .amount = 5});
    // Here the object exists and only generating fails. Replacing the currency is enough for the
    // same object to succeed afterwards.
    EXPECT_FALSE(payment.generateMessage());
    payment.setCurrency(std::string("EUR"));
    EXPECT_TRUE(payment.generateMessage());
}

// Descriptions may give sizes, types and the reference, but the id only as its number of bytes.
TEST(SigningContainers, DescriptionsPrintNoIdsChallengesOrSignatures) {
    const ChallengeMsg challenge = sampleChallenge();
    const auto source = IdentitySourceMsg::createIdentitySourceMsg(
        50, 1, kSerialHex, std::string("Ordre 7"), challenge.messageBuffer());
    ASSERT_TRUE(source);
    EXPECT_EQ(
        source->description(),
        "RawBufferMsg:{bufferLen= 108}:signatureType: 50, idType: 1, id:16 bytes, ref:Ordre 7");

    PaymentSourceMsg payment = PaymentSourceMsg::initWithAllValues({.subType = 0,
                                                                    .signatureType = 50,
                                                                    .idValue = kSerialHex,
                                                                    .idType = 1,
                                                                    .reference = "Ordre 7",
                                                                    .challenge = kChallengeFrame,
                                                                    .currency = "NOK",
                                                                    .amount = 12345});
    Mid2EncodedCryptogramMsg encoded;
    encoded.smsSessionId = hex("5151");
    encoded.midChallengeId = hex("C1C2C3C4");
    const std::string texts[] = {
        payment.description(),
        challenge.description(),
        SignedMsg::createSignedMsg(kIdentitySourceFrame, kSignatureBlock).description(),
        SignedMsg().description(),
        encoded.description(),
    };
    for (const auto& text : texts) {
        SCOPED_TRACE(text);
        // Short leading pieces are searched for, so a shortened print is caught too. The id is
        // sought both as its digits and as the hexadecimal of those digits, and the hash in both
        // letter cases because find tells them apart.
        for (const char* secret : {"0011223344556677", "00112233", "30303131", "C1C2C3C4", "A9993E",
                                   "a9993e", "A1A2A3", "5151"}) {
            EXPECT_EQ(text.find(secret), std::string::npos) << secret;
        }
    }
}
