#include "Punycode.h"

#include <cstdint>
#include <limits>

namespace {

constexpr std::uint32_t kBase = 36;
constexpr std::uint32_t kTMin = 1;
constexpr std::uint32_t kTMax = 26;
constexpr std::uint32_t kSkew = 38;
constexpr std::uint32_t kDamp = 700;
constexpr std::uint32_t kInitialBias = 72;
constexpr std::uint32_t kInitialN = 0x80;
constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();
constexpr char kDelimiter = '-';

std::optional<std::uint32_t> digitValue(char c) {
    if (c >= '0' && c <= '9') return static_cast<std::uint32_t>(c - '0' + 26);
    if (c >= 'a' && c <= 'z') return static_cast<std::uint32_t>(c - 'a');
    if (c >= 'A' && c <= 'Z') return static_cast<std::uint32_t>(c - 'A');
    return std::nullopt;
}

char digitText(std::uint32_t digit) {
    return static_cast<char>(digit < 26 ? 'a' + digit : '0' + (digit - 26));
}

std::uint32_t threshold(std::uint32_t k, std::uint32_t bias) {
    if (k <= bias) return kTMin;
    if (k >= bias + kTMax) return kTMax;
    return k - bias;
}

std::uint32_t adapt(std::uint32_t delta, std::uint32_t points, bool first) {
    delta = first ? delta / kDamp : delta / 2;
    delta += delta / points;
    std::uint32_t k = 0;
    while (delta > ((kBase - kTMin) * kTMax) / 2) {
        delta /= kBase - kTMin;
        k += kBase;
    }
    return k + (kBase - kTMin + 1) * delta / (delta + kSkew);
}

}  // namespace

std::optional<std::u32string> Punycode::decode(std::string_view encoded) {
    std::u32string output;
    // The basic code points stand before the last delimiter; one at the very start
    // delimits nothing and is read as a digit (and refused).
    const auto delimiter = encoded.rfind(kDelimiter);
    std::size_t in = 0;
    if (delimiter != std::string_view::npos && delimiter > 0) {
        for (const char c : encoded.substr(0, delimiter)) {
            if (static_cast<unsigned char>(c) >= kInitialN) return std::nullopt;
            output.push_back(static_cast<char32_t>(c));
        }
        in = delimiter + 1;
    }
    std::uint32_t n = kInitialN;
    std::uint32_t i = 0;
    std::uint32_t bias = kInitialBias;
    while (in < encoded.size()) {
        const std::uint32_t oldI = i;
        std::uint32_t weight = 1;
        for (std::uint32_t k = kBase;; k += kBase) {
            if (in >= encoded.size()) return std::nullopt;
            const auto digit = digitValue(encoded[in++]);
            if (!digit || *digit > (kMax - i) / weight) return std::nullopt;
            i += *digit * weight;
            const std::uint32_t t = threshold(k, bias);
            if (*digit < t) break;
            if (weight > kMax / (kBase - t)) return std::nullopt;
            weight *= kBase - t;
        }
        const auto points = static_cast<std::uint32_t>(output.size() + 1);
        bias = adapt(i - oldI, points, oldI == 0);
        if (i / points > kMax - n) return std::nullopt;
        n += i / points;
        i %= points;
        // Beyond Unicode, or a surrogate, stands for no character.
        if (n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF)) return std::nullopt;
        output.insert(output.begin() + i, static_cast<char32_t>(n));
        ++i;
    }
    return output;
}

std::optional<std::string> Punycode::encode(std::u32string_view label) {
    std::string output;
    for (const char32_t c : label) {
        if (c < kInitialN) output.push_back(static_cast<char>(c));
    }
    const auto basic = static_cast<std::uint32_t>(output.size());
    if (basic > 0) output.push_back(kDelimiter);
    std::uint32_t n = kInitialN;
    std::uint32_t delta = 0;
    std::uint32_t bias = kInitialBias;
    for (std::uint32_t handled = basic; handled < label.size();) {
        std::uint32_t next = kMax;
        for (const char32_t c : label) {
            if (c >= n && c < next) next = c;
        }
        if (next - n > (kMax - delta) / (handled + 1)) return std::nullopt;
        delta += (next - n) * (handled + 1);
        n = next;
        for (const char32_t c : label) {
            if (c < n && ++delta == 0) return std::nullopt;
            if (c != n) continue;
            std::uint32_t q = delta;
            for (std::uint32_t k = kBase;; k += kBase) {
                const std::uint32_t t = threshold(k, bias);
                if (q < t) break;
                output.push_back(digitText(t + (q - t) % (kBase - t)));
                q = (q - t) / (kBase - t);
            }
            output.push_back(digitText(q));
            bias = adapt(delta, handled + 1, handled == basic);
            delta = 0;
            ++handled;
        }
        ++delta;
        ++n;
    }
    return output;
}
