#include "SkinText.h"

#include <cjson/cJSON.h>

#include <limits>
#include <memory>

#include "ColorHex.h"
#include "Hexify.h"
#include "JsonOwner.h"

namespace {

constexpr std::string_view kPatternPrefix = "pattern(";

// The decimal integer at the start of `text` as the platform reads one: leading blanks, a
// sign, then digits up to the first other character; 0 when there are none, the nearest
// bound when it does not fit.
std::int64_t leadingInteger(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' ||
                                text[at] == '\r' || text[at] == '\f' || text[at] == '\v')) {
        ++at;
    }
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    std::int64_t value = 0;
    bool saturated = false;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        const int digit = text[at] - '0';
        if (value > (kMax - digit) / 10) {
            saturated = true;
        } else {
            value = value * 10 + digit;
        }
    }
    if (saturated) return negative ? std::numeric_limits<std::int64_t>::min() : kMax;
    return negative ? -value : value;
}

// The text of a string member; none when it is missing or no string.
std::optional<std::string> textMember(const cJSON* object, const char* key) {
    const cJSON* item = cJSON_GetObjectItem(object, key);
    if (!cJSON_IsString(item) || item->valuestring == nullptr) return std::nullopt;
    return std::string(item->valuestring);
}

// The integer value of a number member; none when it is missing or no number.
std::optional<std::int64_t> numberMember(const cJSON* object, const char* key) {
    const cJSON* item = cJSON_GetObjectItem(object, key);
    if (!cJSON_IsNumber(item)) return std::nullopt;
    return static_cast<std::int64_t>(item->valueint);
}

std::optional<ui::Image> imageMember(const cJSON* object, const char* key) {
    const auto text = textMember(object, key);
    if (!text) return std::nullopt;
    return SkinText::imageFromText(*text);
}

std::optional<SkinColor> colorMember(const cJSON* object, const char* key) {
    const auto text = textMember(object, key);
    if (!text) return std::nullopt;
    return SkinText::colorFromText(*text);
}

}  // namespace

SkinColor::SkinColor(const QColor& color) : color_(color) {}

SkinColor SkinColor::pattern(const ui::Image& image) {
    SkinColor pattern;
    pattern.image_ = image;
    return pattern;
}

QBrush SkinColor::brush() const {
    if (isPattern()) {
        // The brush tiles the pixels in points, as the image draws itself.
        QImage pixels = image_.pixels();
        pixels.setDevicePixelRatio(image_.scale());
        return QBrush(pixels);
    }
    if (color_.isValid()) return QBrush(color_);
    return QBrush(Qt::NoBrush);
}

ui::Image SkinText::imageFromText(std::string_view text) {
    std::string_view hex = text;
    std::int64_t scale = 1;
    if (const auto separator = text.find(';'); separator != std::string_view::npos) {
        scale = leadingInteger(text.substr(0, separator)) / 10;
        hex = text.substr(separator + 1);
        hex = hex.substr(0, hex.find(';'));
    }
    const auto data = dataByDeHexifying(hex);
    if (!data) return {};
    return ui::Image::fromData(*data, scale >= 1 ? static_cast<double>(scale) : 1.0);
}

SkinColor SkinText::colorFromText(std::string_view text) {
    if (text.starts_with(kPatternPrefix)) {
        // Whatever closes the pattern is dropped unread.
        const std::string_view inner =
            text.size() > kPatternPrefix.size()
                ? text.substr(kPatternPrefix.size(), text.size() - kPatternPrefix.size() - 1)
                : std::string_view();
        return SkinColor::pattern(imageFromText(inner));
    }
    const auto color = ColorHex::colorWithHexString(text);
    return color ? SkinColor(*color) : SkinColor();
}

std::optional<SkinText> SkinText::read(std::string_view json) {
    const Json root = parseJson(json);
    if (!cJSON_IsObject(root.get())) return std::nullopt;
    const cJSON* object = root.get();
    SkinText skin;
    // The tint colour is the one colour without a pattern form.
    if (const auto text = textMember(object, "navbartintcolor")) {
        skin.navBarTintColor = ColorHex::colorWithHexString(*text).value_or(QColor());
    }
    skin.logo = imageMember(object, "logo");
    skin.infoBarTextColor = colorMember(object, "infobartextcolor");
    skin.infoBarBackgroundColor = colorMember(object, "infobarbackgroundcolor");
    skin.backgroundColor = colorMember(object, "backgroundcolor");
    skin.backgroundImage = imageMember(object, "backgroundimage");
    skin.backgroundTextColor = colorMember(object, "backgroundtextcolor");
    skin.infoButtonType = numberMember(object, "infobuttontype");
    skin.isCobrandedSkin = numberMember(object, "iscobrandedskin");
    skin.logoAsToolbar = numberMember(object, "logoastoolbar");
    skin.skinName = textMember(object, "skinname");
    return skin;
}
