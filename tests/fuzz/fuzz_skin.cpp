// A merchant's skin text as it arrives from the server or lies in the skin cache: ISO 8859-1
// bytes holding a JSON object whose keys set a skin's fields, with images as hexadecimal
// text behind a scale prefix and colours as hexadecimal text or tiled patterns. The reader
// and the image decoder it hands image texts to run without a window system.

#include <cjson/cJSON.h>

#include <QtGlobal>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "JsonOwner.h"
#include "SkinText.h"
#include "TextEncoding.h"

namespace {

bool sameImage(const ui::Image& a, const ui::Image& b) {
    if (a.isNull() || b.isNull()) return a.isNull() == b.isNull();
    return a.scale() == b.scale() && a.pixels() == b.pixels();
}

bool sameColor(const SkinColor& a, const SkinColor& b) {
    return a.isPattern() == b.isPattern() && a.color() == b.color() &&
           sameImage(a.patternImage(), b.patternImage());
}

template <class T, class Same>
bool sameField(const std::optional<T>& a, const std::optional<T>& b, Same same) {
    if (!a || !b) return a.has_value() == b.has_value();
    return same(*a, *b);
}

bool sameSkin(const SkinText& a, const SkinText& b) {
    const auto equal = [](const auto& x, const auto& y) { return x == y; };
    return sameField(a.navBarTintColor, b.navBarTintColor, equal) &&
           sameField(a.logo, b.logo, sameImage) &&
           sameField(a.infoBarTextColor, b.infoBarTextColor, sameColor) &&
           sameField(a.infoBarBackgroundColor, b.infoBarBackgroundColor, sameColor) &&
           sameField(a.backgroundColor, b.backgroundColor, sameColor) &&
           sameField(a.backgroundImage, b.backgroundImage, sameImage) &&
           sameField(a.backgroundTextColor, b.backgroundTextColor, sameColor) &&
           a.infoButtonType == b.infoButtonType && a.isCobrandedSkin == b.isCobrandedSkin &&
           a.logoAsToolbar == b.logoAsToolbar && a.skinName == b.skinName;
}

// A field is set exactly when its key is there with a value of its kind.
template <class T>
bool setFromKey(const std::optional<T>& field, const cJSON* object, const char* key, bool number) {
    const cJSON* item = cJSON_GetObjectItem(object, key);
    const bool ofItsKind =
        number ? cJSON_IsNumber(item) : (cJSON_IsString(item) && item->valuestring != nullptr);
    return field.has_value() == ofItsKind;
}

// What an image text may give: no image, or one of scale one or more; scale one without a
// prefix.
void checkImage(const ui::Image& image, std::string_view text) {
    if (image.isNull()) return;
    FUZZ_CHECK(image.scale() >= 1.0);
    if (text.find(';') == std::string_view::npos) FUZZ_CHECK(image.scale() == 1.0);
}

void checkColor(const SkinColor& color, std::string_view text) {
    if (text.starts_with("pattern(")) {
        FUZZ_CHECK(color.isNull() || color.isPattern());
        FUZZ_CHECK(!color.color().isValid());
    } else {
        FUZZ_CHECK(!color.isPattern());
    }
    FUZZ_CHECK((color.brush().style() == Qt::NoBrush) == color.isNull());
}

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

}  // namespace

extern "C" void fuzzTargetSetUp() {
    // The image decoder's complaints about broken files.
    qInstallMessageHandler(quiet);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // As a cache file or the wire gives it: every byte a character.
    const std::string text = textFromLatin1(ByteView(data, size));

    const auto skin = SkinText::read(text);
    const Json json = parseJson(text);
    FUZZ_CHECK(skin.has_value() == cJSON_IsObject(json.get()));
    if (skin) {
        const cJSON* object = json.get();
        FUZZ_CHECK(setFromKey(skin->navBarTintColor, object, "navbartintcolor", false));
        FUZZ_CHECK(setFromKey(skin->logo, object, "logo", false));
        FUZZ_CHECK(setFromKey(skin->infoBarTextColor, object, "infobartextcolor", false));
        FUZZ_CHECK(
            setFromKey(skin->infoBarBackgroundColor, object, "infobarbackgroundcolor", false));
        FUZZ_CHECK(setFromKey(skin->backgroundColor, object, "backgroundcolor", false));
        FUZZ_CHECK(setFromKey(skin->backgroundImage, object, "backgroundimage", false));
        FUZZ_CHECK(setFromKey(skin->backgroundTextColor, object, "backgroundtextcolor", false));
        FUZZ_CHECK(setFromKey(skin->infoButtonType, object, "infobuttontype", true));
        FUZZ_CHECK(setFromKey(skin->isCobrandedSkin, object, "iscobrandedskin", true));
        FUZZ_CHECK(setFromKey(skin->logoAsToolbar, object, "logoastoolbar", true));
        FUZZ_CHECK(setFromKey(skin->skinName, object, "skinname", false));
        if (skin->logo) checkImage(*skin->logo, cJSON_GetObjectItem(object, "logo")->valuestring);
        if (skin->backgroundColor) {
            checkColor(*skin->backgroundColor,
                       cJSON_GetObjectItem(object, "backgroundcolor")->valuestring);
        }
        // The tint takes no pattern.
        if (skin->navBarTintColor && skin->navBarTintColor->isValid()) {
            FUZZ_CHECK(
                !std::string_view(cJSON_GetObjectItem(object, "navbartintcolor")->valuestring)
                     .starts_with("pattern("));
        }

        // The same text read again gives the same skin.
        const auto again = SkinText::read(text);
        FUZZ_CHECK(again && sameSkin(*skin, *again));
    }

    // The whole input as an image text and as a colour text.
    checkImage(SkinText::imageFromText(text), text);
    checkColor(SkinText::colorFromText(text), text);
    return 0;
}
