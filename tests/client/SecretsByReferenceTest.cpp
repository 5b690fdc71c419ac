// The PIN and the card code travel from the screens to the message builders by reference:
// the requests take them, and hold them until they sign, as secrets that wipe themselves,
// never as copies in plain text. Each check compiles only while that holds.

#include <gtest/gtest.h>

#include <algorithm>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "CVC.h"
#include "Mid2Request.h"
#include "Mid2RequestCreator.h"
#include "QXS2ccRequest.h"
#include "QXSDaruIdentityRequest.h"
#include "QXSPassive2ccRequest.h"
#include "QxCodeRequestCreator.h"
#include "SecretWipe.h"

// Each cast compiles only where an overload takes exactly these parameters.
static_assert(std::is_member_function_pointer_v<
              decltype(static_cast<void (QXS2ccRequest::*)(const SecretText&)>(
                  &QXS2ccRequest::continueWithPin))>);
static_assert(std::is_member_function_pointer_v<
              decltype(static_cast<void (QXS2ccRequest::*)(
                           const SecretText&, const SecretText&, const std::optional<std::string>&,
                           const std::optional<SecretText>&)>(&QXS2ccRequest::continueWithPin))>);
static_assert(std::is_member_function_pointer_v<
              decltype(static_cast<void (QXSPassive2ccRequest::*)(const SecretText&)>(
                  &QXSPassive2ccRequest::continueWithPin))>);

static_assert(std::is_same_v<decltype(Mid2Request::Params::pinCode), SecretText>);
static_assert(std::is_same_v<decltype(QXSDaruIdentityRequest::Approval::pinCode), SecretText>);
static_assert(
    std::is_same_v<decltype(QXSDaruIdentityRequest::Payment::cvc2), std::optional<SecretText>>);
static_assert(
    std::is_same_v<decltype(QXSDaruIdentityRequest::Payment::key), std::optional<SecretText>>);
static_assert(!std::is_copy_constructible_v<CVC>, "a card code is moved, never copied");

// The messages hold the PINs, card codes and keys they carry as secrets too, which wipe
// themselves when the message goes or is moved from; the builders borrow them.
static_assert(std::is_same_v<decltype(VazaMid2Commit2ccReqMsg::cvc2), std::optional<SecretText>> &&
              std::is_same_v<decltype(VazaMid2Commit2ccReqMsg::cvcEncryptionKey),
                             std::optional<SecretBytes>>);
static_assert(
    std::is_same_v<decltype(VazaMid2WithdrawReqMsg::cvc2), std::optional<SecretText>> &&
    std::is_same_v<decltype(VazaMid2WithdrawReqMsg::cvcEncryptionKey), std::optional<SecretBytes>>);
static_assert(
    std::is_same_v<decltype(VazaMid2ChangePinReqMsg::pinCodeNew), std::optional<SecretText>> &&
    std::is_same_v<decltype(VazaMid2UnblockPinByUbcReqMsg::pinCodeNew),
                   std::optional<SecretText>> &&
    std::is_same_v<decltype(VazaMid2UnblockPinBySecurityQuestionsReqMsg::pinCodeNew),
                   std::optional<SecretText>> &&
    std::is_same_v<decltype(VazaMid2ActivateShortCodeReqMsg::pin), std::optional<SecretText>>);
static_assert(
    std::is_same_v<decltype(VazaQxCodeActivateShortCodeReqMsg::pin), std::optional<SecretText>> &&
    std::is_same_v<decltype(VazaQxCodeUnblockOtpReqMsg::pinCodeNew), std::optional<SecretText>> &&
    std::is_same_v<decltype(VazaQxCodeChangePinReqMsg::pinCodeNew), std::optional<SecretText>>);
static_assert(!std::is_copy_constructible_v<VazaMid2WithdrawReqMsg>,
              "a message with a card code is moved, never copied");
// The key is borrowed, not taken by value: the caller's wipe is the only one it needs.
static_assert(std::is_pointer_v<decltype(static_cast<VazaMid2WithdrawReqMsg (*)(
                                             std::optional<Bytes>, std::optional<std::string_view>,
                                             std::optional<Bytes>, const std::optional<Bytes>&)>(
                  &Mid2RequestCreator::withdraw))>);

namespace {

// Whether `count` bytes from `bytes` hold `text` anywhere.
bool holds(const unsigned char* bytes, std::size_t count, std::string_view text) {
    return std::search(bytes, bytes + count, text.begin(), text.end(),
                       [](unsigned char byte, char c) {
                           return byte == static_cast<unsigned char>(c);
                       }) != bytes + count;
}

}  // namespace

// A message that carried a card code leaves no character of it where it was, moved from
// or gone (a short text lives inside the message, and a plain move overwrites only its
// first character), and the wire still carries it as the text it was.
TEST(SecretMessages, AMovedOrDestroyedMessageLeavesNoCardCodeBehind) {
    const Bytes key(24, 0x4B);
    alignas(VazaMid2WithdrawReqMsg) unsigned char storage[sizeof(VazaMid2WithdrawReqMsg)];
    auto* sent = new (storage) VazaMid2WithdrawReqMsg(
        Mid2RequestCreator::withdraw(Bytes{1}, "x9Q7kZ2", std::nullopt, key));
    ASSERT_TRUE(holds(storage, sizeof storage, "9Q7kZ2"));

    // The wire: field 1 the code's bytes, field 4 the key's.
    VazaMid2WithdrawReqMsg read;
    ASSERT_TRUE(read.initializeVizMsg(sent->messageBuffer()));
    ASSERT_TRUE(read.cvc2);
    EXPECT_EQ(read.cvc2->view(), "x9Q7kZ2");
    ASSERT_TRUE(read.cvcEncryptionKey);
    EXPECT_EQ(read.cvcEncryptionKey->bytes(), key);

    VazaMid2WithdrawReqMsg moved = std::move(*sent);
    EXPECT_FALSE(holds(storage, sizeof storage, "9Q7kZ2")) << "left where it was moved from";
    sent->~VazaMid2WithdrawReqMsg();
    EXPECT_EQ(moved.cvc2->view(), "x9Q7kZ2");

    auto* ending = new (storage) VazaMid2WithdrawReqMsg(std::move(moved));
    ASSERT_TRUE(holds(storage, sizeof storage, "9Q7kZ2"));
    ending->~VazaMid2WithdrawReqMsg();
    EXPECT_FALSE(holds(storage, sizeof storage, "9Q7kZ2")) << "left where it ended";
}
