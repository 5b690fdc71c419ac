/*
 * Loads a merchant's skin into typed fields and tells the owner once it is ready. Loading tries
 * the built-in skin for ids 0 and 0, then the cache, then a request through the secure manager; a
 * text that cannot be read ends in the built-in skin. The request's callbacks fill the fields, and
 * requestFinished then marks the skin loaded. All paths of loadWithMerchantId end in skinLoaded,
 * either at once or through requestFinished.
 */
#include "QXRozodeVazSkin.h"

#include "ImageView.h"
#include "MainLoop.h"
#include "QXDeviceInfo.h"
#include "QXSDazodozSecureManager.h"
#include "QXSRequest.h"
#include "QXSRequestSkinData.h"
#include "QXUIUtil.h"
#include "SkinCache.h"
#include "VAZLogger.h"
#include "View.h"
#include "catalogue/SessionMessages.h"

namespace {

constexpr const char* kBackgroundImage = "Bakgrunn";
constexpr const char* kLogoImage = "RoRavLogo.png";
constexpr const char* kPadLandscapeImage = "background-landscape-ipad.png";
constexpr const char* kPadPortraitImage = "background-portrait-ipad.png";

}  // namespace

std::string QXRozodeVazSkin::cacheFileName(std::int64_t merchantId, std::int64_t skinId) {
    return SkinCache::fileName(merchantId, skinId);
}

std::filesystem::path QXRozodeVazSkin::cacheFolder() {
    return SkinCache::folder();
}

QXRozodeVazSkin::~QXRozodeVazSkin() {
    // The request was given only a weak reference, so it does not hold the skin back from
    // destruction; cancelling ends work whose result has no receiver left.
    if (skinDataRequest_) skinDataRequest_->cancel();
}

std::shared_ptr<QXRozodeVazSkin> QXRozodeVazSkin::initWithMerchantId(
    std::int64_t merchantId, std::int64_t skinId,
    std::shared_ptr<QXSDazodozSecureManager> secureManager, std::shared_ptr<void> target,
    Action action) {
    // Loading cannot move into the constructor: weak_from_this gives a usable reference only once
    // a shared pointer owns the skin. Target and action are set first because loading may finish
    // inside the call, and skinLoaded posts nothing without a target.
    auto skin = std::make_shared<QXRozodeVazSkin>();
    skin->target_ = std::move(target);
    skin->action_ = std::move(action);
    skin->secureManager_ = std::move(secureManager);
    skin->loadWithMerchantId(merchantId, skinId);
    return skin;
}

void QXRozodeVazSkin::loadWithMerchantId(std::int64_t merchantId, std::int64_t skinId) {
    // The ids are stored before anything else, as the log lines and the cache store in the later
    // callbacks read them from the fields.
    merchantID_ = merchantId;
    skinID_ = skinId;
    // Both ids must be 0 for the built-in skin; merchant 0 with skin 5 still goes through the
    // cache and the request.
    if (merchantId == 0 && skinId == 0) {
        loadDazodozSkin();
        skinLoaded();
        return;
    }

    SkinCache::seedIfMissing();
    if (const auto cached = SkinCache::text(merchantId, skinId)) {
        // The result can be ignored: a cached text that cannot be read has already put the
        // built-in skin in place, and no request follows.
        loadFromJson(*cached);
        skinLoaded();
        return;
    }

    if (!secureManager_) {
        VAZLogger::error("No secure manager to fetch skin %lld of merchant %lld.",
                         static_cast<long long>(skinId), static_cast<long long>(merchantId));
        loadDazodozSkin();
        skinLoaded();
        return;
    }
    auto request = secureManager_->createSkinDataRequestWithSkinId(
        skinId, merchantId, SkinCache::requestScale(), weak_from_this());
    // A request that ended inside the call has already told us everything.
    if (request && !request->isFinished()) skinDataRequest_ = std::move(request);
}

bool QXRozodeVazSkin::loadFromJson(const std::string& json) {
    return applyOrBuiltIn(SkinText::read(json));
}

// Returns true only when the text was applied. On false the built-in skin is already set, so
// callers need no fallback of their own.
bool QXRozodeVazSkin::applyOrBuiltIn(const std::optional<SkinText>& text) {
    if (!text) {
        VAZLogger::error("Skin %lld of merchant %lld is no skin text; the built-in skin is used.",
                         static_cast<long long>(skinID_), static_cast<long long>(merchantID_));
        loadDazodozSkin();
        return false;
    }
    apply(*text);
    return true;
}

// A field missing from the text keeps its present value, so a partial skin changes only what it
// names.
void QXRozodeVazSkin::apply(const SkinText& text) {
    if (text.navBarTintColor) navBarTintColor_ = *text.navBarTintColor;
    if (text.logo) logo_ = *text.logo;
    if (text.infoBarTextColor) infoBarTextColor_ = *text.infoBarTextColor;
    if (text.infoBarBackgroundColor) infoBarBackgroundColor_ = *text.infoBarBackgroundColor;
    if (text.backgroundColor) backgroundColor_ = *text.backgroundColor;
    if (text.backgroundImage) backgroundImage_ = *text.backgroundImage;
    if (text.backgroundTextColor) backgroundTextColor_ = *text.backgroundTextColor;
    // Only 1 selects the light button, and any other number gives the dark one. The two flags
    // below work alike: 1 is true, while 0 or 2 is false.
    if (text.infoButtonType) infoButtonType_ = *text.infoButtonType == 1 ? kInfoLight : kInfoDark;
    if (text.isCobrandedSkin) isCobrandedSkin_ = *text.isCobrandedSkin == 1;
    if (text.logoAsToolbar) useToolbar_ = *text.logoAsToolbar == 1;
    if (text.skinName) skinName_ = *text.skinName;
    // Font and full-bar flag are not taken from the text; they get the same values as in the
    // built-in skin.
    infoBarFont_ = QXUIUtil::headingBoxTextFont();
    logoIsFullNavBar_ = false;
}

// Takes its values from the app's own colours and images, with no cache file or server answer,
// which is why the failing paths fall back on it.
void QXRozodeVazSkin::loadDazodozSkin() {
    backgroundColor_ = SkinColor(QXUIUtil::profileColorMain());
    backgroundImage_ = ui::Image::named(kBackgroundImage);
    backgroundTextColor_ = SkinColor(QColor(Qt::white));
    infoBarBackgroundColor_ = SkinColor(QXUIUtil::profileColorMain());
    infoBarTextColor_ = SkinColor(QXUIUtil::profileColorMain15());
    infoBarFont_ = QXUIUtil::headingBoxTextFont();
    logo_ = ui::Image::named(kLogoImage);
    logoIsFullNavBar_ = false;
    navBarTintColor_ = QXUIUtil::navBarTintColor();
    isCobrandedSkin_ = false;
    infoButtonType_ = kInfoDark;
}

void QXRozodeVazSkin::loadFromBundleWithMerchantId(std::int64_t merchantId) {
    (void)merchantId;
    loadDazodozSkin();
}

// Moving target_ into the posted task leaves it null, so a second call only sets loaded_ again and
// the action is not posted twice. Without a target the action never runs, even if one was given.
void QXRozodeVazSkin::skinLoaded() {
    loaded_ = true;
    if (!target_) return;
    // Told on a later turn even when loading ended inside the creation, so the owner
    // has its skin in hand by then. The target is let go once told: an owner that is
    // its own target would otherwise keep itself and the skin alive.
    MainLoop::main().postDelayed(MainLoop::Clock::duration::zero(),
                                 [target = std::move(target_), action = action_] {
                                     (void)target;
                                     // The task still holds the target here, so an owner released
                                     // in the meantime stays alive until its action has returned.
                                     if (action) action();
                                 });
}

// The cast gives null for a null reply or one of another type, and both are ignored.
void QXRozodeVazSkin::requestCallBack(const std::shared_ptr<VazaMsg>& reply) {
    if (const auto* skin = dynamic_cast<const VazaMid2GetSkinDataRespMsg*>(reply.get())) {
        skinDataRequestCallback(skin->skinData);
    }
}

void QXRozodeVazSkin::responseError(const std::optional<std::string>& error,
                                    const std::optional<std::string>& errorMsg,
                                    std::int32_t errorCode) {
    (void)error;
    (void)errorMsg;
    VAZLogger::error("Skin %lld of merchant %lld refused with code %d.",
                     static_cast<long long>(skinID_), static_cast<long long>(merchantID_),
                     errorCode);
    // Only sets the fields. The owner is told by requestFinished, so calling skinLoaded here would
    // tell it before the request has ended.
    loadDazodozSkin();
}

void QXRozodeVazSkin::requestFailed() {
    loadDazodozSkin();
}

void QXRozodeVazSkin::requestFinished() {
    // Dropped before the owner is told, so the destructor has no ended request to cancel.
    skinDataRequest_.reset();
    skinLoaded();
}

void QXRozodeVazSkin::skinDataRequestCallback(const std::optional<std::string>& skinData) {
    const std::string text = skinData.value_or(std::string());
    const auto skin = SkinText::read(text);
    // Nothing refreshes a cache file, so a text that is no skin would stand for good.
    if (skin) SkinCache::store(merchantID_, skinID_, text);
    applyOrBuiltIn(skin);
}

SkinColor QXRozodeVazSkin::standardBackgroundColor() {
    return SkinColor::pattern(standardBackgroundImage());
}

ui::Image QXRozodeVazSkin::standardBackgroundImage() {
    return ui::Image::named(kBackgroundImage);
}

// On a pad the picture is chosen from the orientation at the time of the call; a later rotation
// stretches the view but does not swap the picture. The view has no parent, so the caller must
// place it.
ui::ImageView* QXRozodeVazSkin::backgroundImageView(const QRect& frame) {
    const char* name = kBackgroundImage;
    if (QXDeviceInfo::isIPadUI())
        name = QXUIUtil::isLandscape() ? kPadLandscapeImage : kPadPortraitImage;
    auto* view = ui::make<ui::ImageView>(nullptr, ui::Image::named(name));
    view->setGeometry(frame);
    ui::setAutoresizingMask(view, ui::FlexibleWidth | ui::FlexibleHeight);
    return view;
}
