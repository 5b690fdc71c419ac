/*
 * Turns hexadecimal text into colours, reading the bytes as red, green, blue and an optional
 * alpha. The overload with an alpha appends it as digits and goes through the same parser, and
 * malformed text is logged and gives nullopt.
 */
#include "ColorHex.h"

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "Hexify.h"
#include "PlatformLog.h"

namespace {

std::optional<QColor> invalidHexColor() {
    PlatformLog::write("Invalid hex color value");
    return std::nullopt;
}

}  // namespace

std::optional<QColor> ColorHex::colorWithHexString(std::string_view hex) {
    // The length is checked with the prefix still on, so "#12345" passes with five digits.
    if (hex.size() <= 5) return invalidHexColor();
    if (hex.starts_with("0X") || hex.starts_with("0x"))
        hex.remove_prefix(2);
    else if (hex.starts_with("#"))
        hex.remove_prefix(1);

    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const auto high = hexDigitValue(hex[i]);
        if (!high) return invalidHexColor();
        // A last digit without a partner stands as a byte of its own: "12345" gives 0x12, 0x34 and
        // 0x05.
        if (i + 1 == hex.size()) {
            bytes.push_back(*high);
            break;
        }
        const auto low = hexDigitValue(hex[i + 1]);
        if (!low) return invalidHexColor();
        bytes.push_back(static_cast<std::uint8_t>(*high << 4 | *low));
    }

    // Fewer than three bytes leave the colour opaque white, as "0x1234" does; bytes after the
    // fourth are ignored.
    float red = 1.0f, green = 1.0f, blue = 1.0f, alpha = 1.0f;
    if (bytes.size() >= 3) {
        red = static_cast<float>(bytes[0]) / 255.0f;
        green = static_cast<float>(bytes[1]) / 255.0f;
        blue = static_cast<float>(bytes[2]) / 255.0f;
    }
    if (bytes.size() >= 4) alpha = static_cast<float>(bytes[3]) / 255.0f;
    return QColor::fromRgbF(red, green, blue, alpha);
}

std::optional<QColor> ColorHex::colorWithHexString(std::string_view hex, double alpha) {
    // As "%x" prints an int: a negative alpha shows its two's complement.
    const auto byte =
        static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<float>(alpha) * 255.0f));
    // Eight digits of a 32-bit value plus the terminator. An alpha of 0.5 becomes 127 and "7f";
    // 0.05 becomes 12 and the single digit "c", which after six colour digits the parser reads as
    // 0x0c.
    char digits[9];
    std::snprintf(digits, sizeof digits, "%x", byte);
    return colorWithHexString(std::string(hex) + digits);
}

QColor ColorHex::randomColor() {
    static std::mt19937 generator{std::random_device{}()};
    // Hue stays below 1, while saturation and brightness run from 0.5 to about 0.996, which rules
    // out dark and greyish colours.
    const auto hue = static_cast<float>(generator() & 255) / 256.0f;
    const auto saturation = static_cast<float>(generator() & 127) / 256.0f + 0.5f;
    const auto brightness = static_cast<float>(generator() & 127) / 256.0f + 0.5f;
    return QColor::fromHsvF(hue, saturation, brightness, 1.0f);
}
