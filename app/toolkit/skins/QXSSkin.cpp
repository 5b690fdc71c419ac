/*
 * Holds a skin as a parsed JSON object and converts a value only when it is asked for. Each load
 * either replaces that object or empties it, so look-ups after a failed load find no keys. The
 * merchant factory leaves the loading to SkinLoader, while the bundle and built-in factories fill
 * the elements themselves and then call skinLoaded. The look-ups all go through element().
 */
#include "QXSSkin.h"

#include <cmath>
#include <filesystem>

#include "FileIO.h"
#include "ResourceFolder.h"
#include "TextEncoding.h"
#include "UIUtil.h"
#include "VAZLogger.h"

namespace {

Json emptySkinObject() {
    return Json(cJSON_CreateObject());
}

// The shipped skin file of `name` with `extension`, when the resource folder has one.
std::optional<std::filesystem::path> shippedSkinFile(const std::string& name,
                                                     const char* extension) {
    const std::filesystem::path file = ResourceFolder::file(name + "." + extension);
    std::error_code error;
    // The error_code form keeps a missing or unreachable path from throwing; it just counts as no
    // file.
    if (!std::filesystem::is_regular_file(file, error)) return std::nullopt;
    return file;
}

}  // namespace

QXSSkin::QXSSkin() : elements_(emptySkinObject()) {}

std::shared_ptr<QXSSkin> QXSSkin::initWithMerchantId(std::int64_t merchantId, std::int64_t skinId,
                                                     std::shared_ptr<QXSDazodozCoreManager> manager,
                                                     std::shared_ptr<void> target, Action action) {
    auto skin = std::make_shared<QXSSkin>();
    // Set before the load, which may finish within loadWithMerchantId and needs the manager for a
    // skin the cache lacks.
    skin->setTarget(std::move(target));
    skin->setAction(std::move(action));
    skin->mngr_ = std::move(manager);
    skin->loadWithMerchantId(merchantId, skinId);
    return skin;
}

std::shared_ptr<QXSSkin> QXSSkin::initFromBundleWithName(const std::optional<std::string>& name) {
    auto skin = std::make_shared<QXSSkin>();
    // Stored here because loadFromBundleWithName does not set it; the name stays even when no file
    // is found.
    skin->skinName_ = name;
    skin->loadFromBundleWithName(name);
    return skin;
}

std::shared_ptr<QXSSkin> QXSSkin::initWithDazodozSkin() {
    auto skin = std::make_shared<QXSSkin>();
    skin->loadDazodozSkin();
    // loadDazodozSkin doesn't end the load itself, because it also serves as the fallback inside
    // other loads that make this call at their own end.
    skin->skinLoaded();
    return skin;
}

void QXSSkin::loadFromBundleWithName(const std::optional<std::string>& name) {
    std::optional<std::filesystem::path> file;
    if (name) {
        // Only a scale of exactly 2 tries the larger file: "night" looks for night.skin2x, then
        // night.skin. At 1 or 3 only night.skin is tried.
        if (UIUtil::screenScale() == 2.0) file = shippedSkinFile(*name, "skin2x");
        if (!file) file = shippedSkinFile(*name, "skin");
    }
    const auto bytes = file ? FileIO::readFile(*file) : std::nullopt;
    if (bytes) {
        // The file's bytes are read as Latin-1, so a shipped skin saved as UTF-8 would get its
        // non-ASCII characters wrong. The result can be ignored, as loadWithJSON has already
        // emptied the elements on failure.
        loadWithJSON(textFromLatin1(*bytes));
    } else {
        loadDazodozSkin();
    }
    skinLoaded();
}

bool QXSSkin::loadWithJSON(const std::string& json) {
    Json parsed = parseJson(json);
    // Also false for a null pointer, so text that fails to parse and a valid array or bare number
    // end here alike.
    if (!cJSON_IsObject(parsed.get())) {
        VAZLogger::error("Skin %lld of merchant %lld is no skin text.",
                         static_cast<long long>(skinId_), static_cast<long long>(merchantId_));
        loadDazodozSkin();
        return false;
    }
    elements_ = std::move(parsed);
    return true;
}

void QXSSkin::loadDazodozSkin() {
    elements_ = emptySkinObject();
}

const cJSON* QXSSkin::element(const std::string& key) const {
    // When keys differ only in case, the first one in the object wins. The item still belongs to
    // elements_.
    return cJSON_GetObjectItem(elements_.get(), key.c_str());
}

std::optional<std::string> QXSSkin::textElement(const std::string& key) const {
    const cJSON* item = element(key);
    // The type check is false for null too, so a missing key needs no test of its own.
    if (!cJSON_IsString(item) || item->valuestring == nullptr) return std::nullopt;
    return std::string(item->valuestring);
}

SkinColor QXSSkin::getColorWithKey(const std::string& key) const {
    const auto text = textElement(key);
    return text ? SkinText::colorFromText(*text) : SkinColor();
}

ui::Image QXSSkin::getImageWithKey(const std::string& key) const {
    const auto text = textElement(key);
    return text ? SkinText::imageFromText(*text) : ui::Image();
}

std::int64_t QXSSkin::getIntegerWithKey(const std::string& key) const {
    const cJSON* item = element(key);
    // cJSON gives booleans a type apart from numbers, so without this line true would count as 0.
    if (cJSON_IsBool(item)) return cJSON_IsTrue(item) ? 1 : 0;
    if (!cJSON_IsNumber(item)) return 0;
    // Whole numbers past 2^63 as the nearest bound, not as whatever the cast would make.
    const double value = std::trunc(item->valuedouble);
    // As a double this bound rounds up to 2^63, the first value the cast can't hold, hence >=. So
    // 1e19 gives INT64_MAX, while -2.7 has become -2 and is simply cast.
    if (value >= 9223372036854775807.0) return INT64_MAX;
    if (value <= -9223372036854775808.0) return INT64_MIN;
    return static_cast<std::int64_t>(value);
}

bool QXSSkin::containsKey(const std::string& key) const {
    // Tells a stored 0 from a missing key, which getIntegerWithKey answers alike.
    return element(key) != nullptr;
}
