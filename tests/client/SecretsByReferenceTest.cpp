// The PIN and the card code travel from the screens to the message builders by reference:
// the requests take them, and hold them until they sign, as secrets that wipe themselves,
// never as copies in plain text. Each check compiles only while that holds.

#include <optional>
#include <string>
#include <type_traits>

#include "CVC.h"
#include "Mid2Request.h"
#include "QXS2ccRequest.h"
#include "QXSDaruIdentityRequest.h"
#include "QXSPassive2ccRequest.h"
#include "SecretWipe.h"

static_assert(static_cast<void (QXS2ccRequest::*)(const SecretText&)>(
                  &QXS2ccRequest::continueWithPin) != nullptr);
static_assert(static_cast<void (QXS2ccRequest::*)(
                  const SecretText&, const SecretText&, const std::optional<std::string>&,
                  const std::optional<SecretText>&)>(&QXS2ccRequest::continueWithPin) != nullptr);
static_assert(static_cast<void (QXSPassive2ccRequest::*)(const SecretText&)>(
                  &QXSPassive2ccRequest::continueWithPin) != nullptr);

static_assert(std::is_same_v<decltype(Mid2Request::Params::pinCode), SecretText>);
static_assert(std::is_same_v<decltype(QXSDaruIdentityRequest::Approval::pinCode), SecretText>);
static_assert(
    std::is_same_v<decltype(QXSDaruIdentityRequest::Payment::cvc2), std::optional<SecretText>>);
static_assert(
    std::is_same_v<decltype(QXSDaruIdentityRequest::Payment::key), std::optional<SecretText>>);
static_assert(!std::is_copy_constructible_v<CVC>, "a card code is moved, never copied");
