/*
 * Fills one set of look fields from either a skin text or the built-in look. SkinLoader drives the
 * load and comes back through the overrides for the manager, the text and the built-in skin. A
 * text passes through SkinText::read to applyOrBuiltIn, which lays it over the present fields or
 * falls back to the built-in look. The static background helpers use no skin instance.
 */
#include "QXRozodeVazSkin.h"

#include "ImageView.h"
#include "QXDeviceInfo.h"
#include "QXSDazodozSecureManager.h"
#include "QXUIUtil.h"
#include "VAZLogger.h"
#include "View.h"

namespace {

// Shared by the built-in skin, the standard background and the phone's image view, so a change
// here shows in all three.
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

std::shared_ptr<QXRozodeVazSkin> QXRozodeVazSkin::initWithMerchantId(
    std::int64_t merchantId, std::int64_t skinId,
    std::shared_ptr<QXSDazodozSecureManager> secureManager, std::shared_ptr<void> target,
    Action action) {
    auto skin = std::make_shared<QXRozodeVazSkin>();
    // Target, action and manager go in before the load starts, because the load may finish inside
    // loadWithMerchantId and fetches through the manager when the cache lacks the skin.
    skin->setTarget(std::move(target));
    skin->setAction(std::move(action));
    skin->secureManager_ = std::move(secureManager);
    skin->loadWithMerchantId(merchantId, skinId);
    return skin;
}

std::shared_ptr<QXSDazodozCoreManager> QXRozodeVazSkin::skinManager() const {
    // Converting to the core manager's pointer needs the full class, which the header only
    // forward-declares, so this body stays in the source file.
    return secureManager_;
}

bool QXRozodeVazSkin::loadFromJson(const std::string& json) {
    return applyOrBuiltIn(SkinText::read(json));
}

bool QXRozodeVazSkin::applyOrBuiltIn(const std::optional<SkinText>& text) {
    // Only an empty optional counts as failure. A text with no field set still goes to apply and
    // returns true.
    if (!text) {
        VAZLogger::error("Skin %lld of merchant %lld is no skin text; the built-in skin is used.",
                         static_cast<long long>(skinId_), static_cast<long long>(merchantId_));
        loadDazodozSkin();
        return false;
    }
    apply(*text);
    return true;
}

void QXRozodeVazSkin::apply(const SkinText& text) {
    // A key the text lacks keeps the field's earlier value: a text with only a logo leaves
    // built-in colours standing after loadDazodozSkin, but null colours on a new skin.
    if (text.navBarTintColor) navBarTintColor_ = *text.navBarTintColor;
    if (text.logo) logo_ = *text.logo;
    if (text.infoBarTextColor) infoBarTextColor_ = *text.infoBarTextColor;
    if (text.infoBarBackgroundColor) infoBarBackgroundColor_ = *text.infoBarBackgroundColor;
    if (text.backgroundColor) backgroundColor_ = *text.backgroundColor;
    if (text.backgroundImage) backgroundImage_ = *text.backgroundImage;
    if (text.backgroundTextColor) backgroundTextColor_ = *text.backgroundTextColor;
    // Only 1 gives the light button; 0, 2 or any other number gives the dark one.
    if (text.infoButtonType) infoButtonType_ = *text.infoButtonType == 1 ? kInfoLight : kInfoDark;
    if (text.isCobrandedSkin) isCobrandedSkin_ = *text.isCobrandedSkin == 1;
    if (text.logoAsToolbar) useToolbar_ = *text.logoAsToolbar == 1;
    if (text.skinName) skinName_ = *text.skinName;
    // These two don't come from the text, so each applied text overwrites what their setters
    // stored.
    infoBarFont_ = QXUIUtil::headingBoxTextFont();
    logoIsFullNavBar_ = false;
}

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
    // Every merchant gets the same look, and the target is not told, since skinLoaded is not
    // called here.
    loadDazodozSkin();
}

SkinColor QXRozodeVazSkin::standardBackgroundColor() {
    return SkinColor::pattern(standardBackgroundImage());
}

ui::Image QXRozodeVazSkin::standardBackgroundImage() {
    return ui::Image::named(kBackgroundImage);
}

ui::ImageView* QXRozodeVazSkin::backgroundImageView(const QRect& frame) {
    const char* name = kBackgroundImage;
    // The orientation is read once, at creation; a later rotation resizes the view but does not
    // swap its image.
    if (QXDeviceInfo::isIPadUI())
        name = QXUIUtil::isLandscape() ? kPadLandscapeImage : kPadPortraitImage;
    auto* view = ui::make<ui::ImageView>(nullptr, ui::Image::named(name));
    view->setGeometry(frame);
    ui::setAutoresizingMask(view, ui::FlexibleWidth | ui::FlexibleHeight);
    return view;
}
