/*
 * Applies the fingerprint login's token and answer to whoever owns it at the moment of the call.
 * Each operation asks UserManager for the owner anew, then goes to FingerprintLogin with that
 * person; without an owner, reads give nothing and writes are dropped.
 */
#include "FingerprintToken.h"

#include "FingerprintLogin.h"
#include "QXDeviceInfo.h"
#include "UserManager.h"

namespace {

std::optional<Bytes> owner() {
    return UserManager::sharedManager()->fingerprintOwner();
}

}  // namespace

std::optional<Bytes> FingerprintToken::stored() {
    const auto person = owner();
    if (!person) return std::nullopt;
    return FingerprintLogin::token(*person);
}

bool FingerprintToken::store(ByteView token) {
    const auto person = owner();
    // The answer is set to on only after the token is stored, so a refused token leaves the
    // earlier answer standing.
    if (!person || !FingerprintLogin::storeToken(*person, token)) return false;
    FingerprintLogin::setChoice(*person, true);
    return true;
}

void FingerprintToken::forget() {
    if (const auto person = owner()) FingerprintLogin::forgetToken(*person);
}

std::optional<bool> FingerprintToken::choice() {
    const auto person = owner();
    if (!person) return std::nullopt;
    return FingerprintLogin::choice(*person);
}

void FingerprintToken::setChoice(bool on) {
    if (const auto person = owner()) FingerprintLogin::setChoice(*person, on);
}

bool FingerprintToken::isInUse() {
    const auto person = owner();
    // An unanswered choice also differs from false, so only an explicit "off" blocks a stored
    // token.
    return person && FingerprintLogin::choice(*person) != false &&
           FingerprintLogin::token(*person).has_value();
}

bool FingerprintToken::mayBeOffered() {
    const auto person = owner();
    return person && FingerprintLogin::choice(*person) != false &&
           !FingerprintLogin::token(*person) && QXDeviceInfo::isTouchIDAvailable();
}

bool FingerprintToken::isSwitchedOn() {
    return choice() == true || isInUse();
}
