#include "QXPinCode.h"

#include <cstring>

#include "SecretWipe.h"
#include "TextEncoding.h"
#include "VAZLogger.h"

QXPinCode::~QXPinCode() {
    wipeSecret(pinCode);
}

QXPinCode QXPinCode::initWithChar(const char* text) {
    if (text == nullptr) return QXPinCode(std::nullopt);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text);
    return QXPinCode(textFromLatin1(ByteView(bytes, std::strlen(text))));
}

bool QXPinCode::isValid() {
    return pinCode && pinCode->size() == 4 && isNumeric(*pinCode);
}

std::string QXPinCode::description() const {
    if (!pinCode) return "QXPinCode:{no PIN}";
    return formatText("QXPinCode:{length= %zu}", pinCode->size());
}
