#include "QXSecurityAnswer.h"

#include <cstring>

#include "TextEncoding.h"
#include "VAZLogger.h"

QXSecurityAnswer QXSecurityAnswer::initWithChar(const char* text) {
    if (text == nullptr) return QXSecurityAnswer(std::nullopt);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text);
    return QXSecurityAnswer(textFromLatin1(ByteView(bytes, std::strlen(text))));
}

bool QXSecurityAnswer::isEmpty() {
    if (!answer) return true;
    answer = trimmed(*answer);
    return answer->empty();
}

std::string QXSecurityAnswer::description() const {
    if (!answer) return "QXSecurityAnswer:{no answer}";
    return formatText("QXSecurityAnswer:{length= %zu}", answer->size());
}
