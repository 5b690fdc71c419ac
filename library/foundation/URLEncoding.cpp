#include "URLEncoding.h"

#include "TextEncoding.h"

namespace {

bool isUnreserved(std::uint8_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

}  // namespace

std::optional<std::string> urlEncodeUsingEncoding(std::string_view text, StringEncoding encoding) {
    Bytes bytes;
    if (encoding == StringEncoding::ISOLatin1) {
        auto latin1 = latin1FromText(text);
        if (!latin1) return std::nullopt;
        bytes = std::move(*latin1);
    } else {
        if (!isValidUtf8(text)) return std::nullopt;
        bytes.assign(text.begin(), text.end());
    }
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(bytes.size() * 3);
    for (std::uint8_t byte : bytes) {
        if (isUnreserved(byte)) {
            encoded.push_back(static_cast<char>(byte));
        } else {
            encoded.push_back('%');
            encoded.push_back(kDigits[byte >> 4]);
            encoded.push_back(kDigits[byte & 0x0F]);
        }
    }
    return encoded;
}
