/*
 * Assembles signature blocks by hand for one made-up user, passes each to
 * SignedOperations::readSignatureBlock and checks the variant it returns: a parsed block or an
 * error code. The table rows vary one part of a good block at a time, so a failure points at a
 * single rule. The MAC is arbitrary bytes that must come back unchanged; whether it verifies is
 * not tested here.
 */
#include <gtest/gtest.h>

#include <variant>

#include "SignedOperations.h"

namespace {

using devserver::EnrolledUser;
using devserver::SignedOperations;

// The simulated service reads the signature block the same way for the signed operations
// and for the identification service's approvals: only a block of the holder's own key set
// and serial number is read, and the Touch ID mark is taken out of the counter the MAC
// covers.
TEST(ServiceSignatureBlockTest, OnlyTheHoldersOwnBlockIsRead) {
    EnrolledUser user;
    user.keySetId = {0x4B, 0x02};
    user.serialNumber = {1, 2, 3, 4, 5, 6, 7, 8};
    const Bytes counter = {0, 0, 0, 0, 0, 0, 0x01, 0x07};
    // Differs from the plain counter only in its second byte, 0x02, which carries the mark.
    const Bytes touchIdCounter = {0, 0x02, 0, 0, 0, 0, 0x01, 0x07};
    const Bytes mac = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8};
    // Lays out key set 2 + serial 8 + serial 8 + counter 8 + MAC 8 = 34 bytes, so the wrong-length
    // rows below have 33 and 35.
    const auto block = [&](const Bytes& keySetId, const Bytes& first, const Bytes& second,
                           const Bytes& count) {
        Bytes out = keySetId;
        for (const Bytes* part : {&first, &second, &count, &mac}) {
            out.insert(out.end(), part->begin(), part->end());
        }
        return out;
    };
    // Differs from the user's serial only in the last byte, so length stays right and a partial
    // comparison would miss it.
    const Bytes other = {1, 2, 3, 4, 5, 6, 7, 9};

    struct Case {
        const char* name;
        Bytes bytes;
        // 0 means the block must be read; touchId is compared only then.
        std::int32_t error;
        bool touchId;
    };
    const Bytes withPin = block(user.keySetId, user.serialNumber, user.serialNumber, counter);
    const Case cases[] = {
        {"with the PIN", withPin, 0, false},
        {"with the Touch ID token",
         block(user.keySetId, user.serialNumber, user.serialNumber, touchIdCounter), 0, true},
        {"one byte short", Bytes(withPin.begin(), withPin.end() - 1),
         SignedOperations::kErrorBadRequest, false},
        {"one byte long",
         [&] {
             Bytes longer = withPin;
             longer.push_back(0);
             return longer;
         }(),
         SignedOperations::kErrorBadRequest, false},
        {"another key set", block({0x4B, 0x03}, user.serialNumber, user.serialNumber, counter),
         SignedOperations::kErrorSignatureFailed, false},
        {"another serial number first", block(user.keySetId, other, user.serialNumber, counter),
         SignedOperations::kErrorSignatureFailed, false},
        {"another serial number second", block(user.keySetId, user.serialNumber, other, counter),
         SignedOperations::kErrorSignatureFailed, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto read = SignedOperations::readSignatureBlock(c.bytes, user);
        if (c.error != 0) {
            // Must be fatal, since std::get on the other alternative throws.
            ASSERT_TRUE(std::holds_alternative<std::int32_t>(read));
            EXPECT_EQ(std::get<std::int32_t>(read), c.error);
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<SignedOperations::SignatureBlock>(read));
        const auto& got = std::get<SignedOperations::SignatureBlock>(read);
        EXPECT_EQ(got.touchId, c.touchId);
        // Both accepted rows expect the unmarked counter.
        EXPECT_EQ(got.counter, counter);
        EXPECT_EQ(got.mac, mac);
    }
}

}  // namespace
