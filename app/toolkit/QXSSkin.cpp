/*
 * Holds a skin as a parsed JSON object and looks values up by key on demand. The object comes from
 * the cache, a request, a shipped file or, as the built-in skin, is simply empty. Loading by ids
 * or by name ends in skinLoaded, for a request by way of requestFinished. The getters work at any
 * time because elements_ is an object from construction on, and they answer missing or unfitting
 * values with an empty result or 0.
 */
#include "QXSSkin.h"

#include <cmath>
#include <filesystem>

#include "FileIO.h"
#include "MainLoop.h"
#include "QXSDazodozCoreManager.h"
#include "QXSRequest.h"
#include "QXSRequestSkinData.h"
#include "ResourceFolder.h"
#include "SkinCache.h"
#include "TextEncoding.h"
#include "UIUtil.h"
#include "VAZLogger.h"
#include "catalogue/SessionMessages.h"

namespace {

Json emptySkinObject() {
    return Json(cJSON_CreateObject());
}

// The shipped skin file of `name` with `extension`, when the resource folder has one.
std::optional<std::filesystem::path> shippedSkinFile(const std::string& name,
                                                     const char* extension) {
    const std::filesystem::path file = ResourceFolder::file(name + "." + extension);
    // The overload with an error code does not throw on a file system error; it returns false, so
    // an unreadable path counts as no file.
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) return std::nullopt;
    return file;
}

}  // namespace

QXSSkin::QXSSkin() : elements_(emptySkinObject()) {}

QXSSkin::~QXSSkin() {
    if (skinDataRequest_) skinDataRequest_->cancel();
}

std::shared_ptr<QXSSkin> QXSSkin::initWithMerchantId(std::int64_t merchantId, std::int64_t skinId,
                                                     std::shared_ptr<QXSDazodozCoreManager> manager,
                                                     std::shared_ptr<void> target, Action action) {
    auto skin = std::make_shared<QXSSkin>();
    skin->target_ = std::move(target);
    skin->action_ = std::move(action);
    // Manager, target and action must be in place before loading starts, since a cached skin
    // finishes inside the next call.
    skin->mngr_ = std::move(manager);
    skin->loadWithMerchantId(merchantId, skinId);
    return skin;
}

std::shared_ptr<QXSSkin> QXSSkin::initFromBundleWithName(const std::optional<std::string>& name) {
    auto skin = std::make_shared<QXSSkin>();
    skin->skinName_ = name;
    skin->loadFromBundleWithName(name);
    return skin;
}

std::shared_ptr<QXSSkin> QXSSkin::initWithDazodozSkin() {
    auto skin = std::make_shared<QXSSkin>();
    skin->loadDazodozSkin();
    // No target was set, so this only marks the skin as loaded; the caller already gets it
    // finished.
    skin->skinLoaded();
    return skin;
}

void QXSSkin::loadWithMerchantId(std::int64_t merchantId, std::int64_t skinId) {
    mId_ = merchantId;
    sId_ = skinId;
    if (merchantId == 0 && skinId == 0) {
        loadDazodozSkin();
        skinLoaded();
        return;
    }

    SkinCache::seedIfMissing();
    if (const auto cached = SkinCache::text(merchantId, skinId)) {
        // If the cached text is no JSON object, elements_ is now empty and the skin still counts
        // as loaded, with no request to replace it.
        loadWithJSON(*cached);
        skinLoaded();
        return;
    }

    if (!mngr_) {
        VAZLogger::error("No manager to fetch skin %lld of merchant %lld.",
                         static_cast<long long>(skinId), static_cast<long long>(merchantId));
        loadDazodozSkin();
        skinLoaded();
        return;
    }
    // loaded_ stays false until requestFinished, unless the request already ends inside this call.
    auto request = mngr_->createSkinDataRequestWithSkinId(
        skinId, merchantId, SkinCache::requestScale(), weak_from_this());
    // A request that ended inside the call has already told us everything.
    if (request && !request->isFinished()) skinDataRequest_ = std::move(request);
}

void QXSSkin::loadFromBundleWithName(const std::optional<std::string>& name) {
    std::optional<std::filesystem::path> file;
    if (name) {
        // Only a scale of exactly 2 looks for the "skin2x" file. When that is missing, or at any
        // other scale, the "skin" file is tried; with neither, or without a name, the built-in
        // skin is used.
        if (UIUtil::screenScale() == 2.0) file = shippedSkinFile(*name, "skin2x");
        if (!file) file = shippedSkinFile(*name, "skin");
    }
    const auto bytes = file ? FileIO::readFile(*file) : std::nullopt;
    if (bytes) {
        loadWithJSON(textFromLatin1(*bytes));
    } else {
        loadDazodozSkin();
    }
    skinLoaded();
}

// Parsing alone is not enough: a valid text such as [1, 2] is refused too, because lookup by key
// needs an object. The old elements are replaced in both cases, by the new object or by an empty
// one.
bool QXSSkin::loadWithJSON(const std::string& json) {
    Json parsed = parseJson(json);
    if (!cJSON_IsObject(parsed.get())) {
        VAZLogger::error("Skin %lld of merchant %lld is no skin text.",
                         static_cast<long long>(sId_), static_cast<long long>(mId_));
        loadDazodozSkin();
        return false;
    }
    elements_ = std::move(parsed);
    return true;
}

// Here the built-in skin is the absence of values: containsKey is false for each key, and callers
// have to supply their own defaults.
void QXSSkin::loadDazodozSkin() {
    elements_ = emptySkinObject();
}

// The move empties target_, so the action is posted at most once per target, however often loading
// ends.
void QXSSkin::skinLoaded() {
    loaded_ = true;
    if (!target_) return;
    // Told on a later turn even when loading ended inside the creation, so the owner has
    // its skin in hand by then; the target is let go once told.
    MainLoop::main().postDelayed(MainLoop::Clock::duration::zero(),
                                 [target = std::move(target_), action = action_] {
                                     (void)target;
                                     if (action) action();
                                 });
}

void QXSSkin::requestCallBack(const std::shared_ptr<VazaMsg>& reply) {
    if (const auto* skin = dynamic_cast<const VazaMid2GetSkinDataRespMsg*>(reply.get())) {
        skinDataRequestCallback(skin->skinData);
    }
}

void QXSSkin::responseError(const std::optional<std::string>& error,
                            const std::optional<std::string>& errorMsg, std::int32_t errorCode) {
    (void)error;
    (void)errorMsg;
    VAZLogger::error("Skin %lld of merchant %lld refused with code %d.",
                     static_cast<long long>(sId_), static_cast<long long>(mId_), errorCode);
    loadDazodozSkin();
}

// Leaves the telling to requestFinished, as responseError does, so the owner hears of one end and
// not two.
void QXSSkin::requestFailed() {
    loadDazodozSkin();
}

void QXSSkin::requestFinished() {
    skinDataRequest_.reset();
    skinLoaded();
}

// Absent data is treated as an empty text, which is no JSON object, so it leads to the built-in
// skin and is not cached. The ids naming the cache file are those stored when loading began.
void QXSSkin::skinDataRequestCallback(const std::optional<std::string>& skinData) {
    const std::string text = skinData.value_or(std::string());
    // Nothing refreshes a cache file, so a text that is no skin would stand for good.
    if (loadWithJSON(text)) SkinCache::store(mId_, sId_, text);
}

// cJSON_GetObjectItem ignores case, so "Logo" also finds "logo". The pointer belongs to elements_
// and is valid only until the next load replaces it; null means the key is missing.
const cJSON* QXSSkin::element(const std::string& key) const {
    return cJSON_GetObjectItem(elements_.get(), key.c_str());
}

std::optional<std::string> QXSSkin::textElement(const std::string& key) const {
    const cJSON* item = element(key);
    // cJSON's type checks accept null and answer false, so a missing key and a value that is no
    // string both end here.
    if (!cJSON_IsString(item) || item->valuestring == nullptr) return std::nullopt;
    return std::string(item->valuestring);
}

// An absent key gives a default SkinColor, so use containsKey where absent and present must be
// told apart.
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
    // A boolean counts as 1 or 0. A number is cut towards zero, 2.9 to 2 and -2.9 to -2, and
    // anything else gives 0, including a number written as the string "5".
    if (cJSON_IsBool(item)) return cJSON_IsTrue(item) ? 1 : 0;
    if (!cJSON_IsNumber(item)) return 0;
    // Whole numbers past 2^63 as the nearest bound, not as whatever the cast would make.
    const double value = std::trunc(item->valuedouble);
    // As a double this bound rounds up to 2^63, one more than INT64_MAX, so the comparison has to
    // include equality: casting 2^63 itself would be undefined.
    if (value >= 9223372036854775807.0) return INT64_MAX;
    if (value <= -9223372036854775808.0) return INT64_MIN;
    return static_cast<std::int64_t>(value);
}

// Tells only that the key is there: a key whose value is JSON null counts as contained, though the
// getters find nothing usable in it.
bool QXSSkin::containsKey(const std::string& key) const {
    return element(key) != nullptr;
}
