/*
 * Turns request text into names and values, and plain text into forms fit for a URL or for HTML.
 * formValues cuts a query or form body into items and decodes both halves through percentDecoded;
 * valueOf then looks names up in the map. The functions share no state.
 */
#include "WebForms.h"

#include <cctype>

#include "ServiceCrypto.h"

namespace devserver {

std::string percentEncoded(std::string_view text) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            // High half first: byte 0xC3 gives "%C3".
            out += kDigits[c >> 4];
            out += kDigits[c & 0x0F];
        }
    }
    return out;
}

std::string percentDecoded(std::string_view text, bool plusIsSpace) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (plusIsSpace && text[i] == '+') {
            out += ' ';
            continue;
        }
        // Two characters must follow the "%". A cut-off or non-hex escape, such as "%4" at the end
        // or "%zz", stays as written.
        if (text[i] == '%' && i + 2 < text.size()) {
            if (const auto byte = crypto::fromHex(text.substr(i + 1, 2))) {
                out += static_cast<char>((*byte)[0]);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

std::map<std::string, std::string> formValues(std::string_view text, bool plusIsSpace) {
    std::map<std::string, std::string> values;
    while (!text.empty()) {
        const auto amp = text.find('&');
        const std::string_view item = text.substr(0, amp);
        text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
        const auto equals = item.find('=');
        if (equals == std::string_view::npos) continue;
        // Decoding comes after the split, so "a=1%262" gives "1&2" as one value. emplace keeps the
        // first of repeated names.
        values.emplace(percentDecoded(item.substr(0, equals), plusIsSpace),
                       percentDecoded(item.substr(equals + 1), plusIsSpace));
    }
    return values;
}

std::string valueOf(const std::map<std::string, std::string>& values, const std::string& name) {
    const auto found = values.find(name);
    return found == values.end() ? std::string() : found->second;
}

// One pass over the input, so the "&" of an inserted entity is not escaped again.
std::string htmlEscaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

}  // namespace devserver
