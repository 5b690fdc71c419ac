#pragma once

#include <QColor>
#include <optional>
#include <string_view>

// Colours from hexadecimal text ("2E4E6F", "#2E4E6F", "0x2E4E6F", with an optional fourth
// byte of alpha), on which the named colours and the merchant skins rest.
class ColorHex {
  public:
    // The colour of the text's first three bytes (red, green, blue) and, when there is a
    // fourth, its alpha; further bytes are ignored. The length is tested before a prefix
    // ("0x", "0X" or "#") is removed: five characters or fewer give no colour and the log
    // line "Invalid hex color value". Fewer than three bytes give opaque white. An odd
    // digit count reads its last digit alone as the last byte. A character that is no
    // hexadecimal digit gives no colour (logged the same way).
    static std::optional<QColor> colorWithHexString(std::string_view hex);

    // The same with `alpha` (0 to 1) appended as its byte: the integer part of alpha x 255
    // in lower-case hexadecimal, so an alpha below 16/255 appends a single digit.
    static std::optional<QColor> colorWithHexString(std::string_view hex, double alpha);

    // An opaque colour of random hue, and saturation and brightness between 0.5 and 1.
    static QColor randomColor();
};
