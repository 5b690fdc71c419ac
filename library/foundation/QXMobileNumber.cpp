#include "QXMobileNumber.h"

#include <algorithm>

namespace {

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

bool holdsLetter(const std::u32string& characters) {
    return std::any_of(characters.begin(), characters.end(), QXDomainObject::isLetter);
}

}  // namespace

QXMobileNumber::QXMobileNumber(std::optional<std::string_view> text) {
    if (text) mobileNumber = trimmed(*text);
}

bool QXMobileNumber::isValid() {
    if (!mobileNumber || mobileNumber->empty()) return false;
    const auto characters = codePoints(*mobileNumber);
    if (!characters) return false;
    const std::size_t length = characters->size();
    if (length > 20 || length < 8) return false;

    const std::string_view number = *mobileNumber;
    if (number[0] == '4' || number[0] == '9') {
        isdPrefix.reset();
        return length == 8 && !holdsLetter(*characters);
    }
    if (startsWith(number, "0047")) {
        isdPrefix = "0047";
        return isValidNoMobile(number.substr(4));
    }
    if (startsWith(number, "+47")) {
        isdPrefix = "+47";
        return isValidNoMobile(number.substr(3));
    }
    if (startsWith(number, "+") || startsWith(number, "00")) return !holdsLetter(*characters);
    return true;
}

bool QXMobileNumber::isValidNoMobile(std::string_view text) {
    if (text.empty() || (text[0] != '4' && text[0] != '9')) return true;
    const auto characters = codePoints(text);
    return characters && characters->size() == 8 && !holdsLetter(*characters);
}

bool QXMobileNumber::isValidNoIsd(std::string_view text) {
    if (startsWith(text, "0047")) return isValidNoMobile(text.substr(4));
    if (startsWith(text, "+47")) return isValidNoMobile(text.substr(3));
    return true;
}

std::string QXMobileNumber::description() const {
    return isdPrefix.value_or("") + " " + mobileNumber.value_or("");
}
