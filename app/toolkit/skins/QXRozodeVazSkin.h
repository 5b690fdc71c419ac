#pragma once

#include <QColor>
#include <QFont>
#include <QRect>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "Image.h"
#include "SkinCache.h"
#include "SkinLoader.h"
#include "SkinText.h"

class QXSDazodozSecureManager;

namespace ui {
class ImageView;
}

// A merchant's branding for one merchant and skin pair: colours, logo, background, the
// info bar's look and button, and the skin's name. It loads itself at creation as every
// skin model does (SkinLoader): the built-in skin for the pair 0/0, else the pair's file in
// the skin cache, else the server's skin text (written to the cache), else the built-in
// skin again; then tells its target. Nil colours, images and fonts are an invalid QColor, a
// null SkinColor or image and no font. Main thread only.
class QXRozodeVazSkin : public SkinLoader {
  public:
    // The skin cache's folder in the documents folder, and a pair's file name in it
    // (SkinCache).
    static constexpr const char* kCacheFolder = SkinCache::kFolder;
    static std::string cacheFileName(std::int64_t merchantId, std::int64_t skinId);
    static std::filesystem::path cacheFolder();

    // A skin of nothing: every colour, image, font and name nil, every flag off, the
    // pair 0/0, nothing loaded.
    QXRozodeVazSkin() = default;

    // Loads the skin of merchant `merchantId`'s skin `skinId` at once; `secureManager`
    // fetches it when the cache lacks it. When loading ends, `action` runs on a later
    // turn of the main loop, also when the skin was ready before this returns. The skin
    // holds `target` (whatever `action` needs alive) until it has told it.
    static std::shared_ptr<QXRozodeVazSkin> initWithMerchantId(
        std::int64_t merchantId, std::int64_t skinId,
        std::shared_ptr<QXSDazodozSecureManager> secureManager, std::shared_ptr<void> target,
        Action action);
    template <class Target>
    static std::shared_ptr<QXRozodeVazSkin> initWithMerchantId(
        std::int64_t merchantId, std::int64_t skinId,
        std::shared_ptr<QXSDazodozSecureManager> secureManager, std::shared_ptr<Target> target,
        void (Target::*action)()) {
        Action call = actionOn(target, action);
        return initWithMerchantId(merchantId, skinId, std::move(secureManager), std::move(target),
                                  std::move(call));
    }

    // --- Loading ---------------------------------------------------------------------

    // loadWithMerchantId and skinLoaded: SkinLoader.

    // Applies a skin text: each key it names sets its field, then the info bar's font is
    // the heading box font and the logo is no full navigation bar. A text that is no
    // JSON object gives the built-in skin instead; false then.
    bool loadFromJson(const std::string& json);
    // The built-in skin; name and toolbar flag stay as they are.
    void loadDazodozSkin();
    void loadFromBundleWithMerchantId(std::int64_t merchantId);
    // Nothing: the cache folder is made when it is seeded.
    void checkAndInitializeCahceDir() {}

    // --- The standard background of the screens ------------------------------------------

    // The image "Bakgrunn" as a pattern.
    static SkinColor standardBackgroundColor();
    // The image "Bakgrunn".
    static ui::Image standardBackgroundImage();
    // An image view of the background image in `frame`, following its parent's width and
    // height: "Bakgrunn" on a phone, the pad's landscape or portrait image on the pad
    // layout. Owned by the caller (or the parent it is added to).
    static ui::ImageView* backgroundImageView(const QRect& frame);

    // --- Fields --------------------------------------------------------------------------

    const SkinColor& backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(const SkinColor& color) { backgroundColor_ = color; }
    const ui::Image& backgroundImage() const { return backgroundImage_; }
    void setBackgroundImage(const ui::Image& image) { backgroundImage_ = image; }
    // Text drawn on the background.
    const SkinColor& backgroundTextColor() const { return backgroundTextColor_; }
    void setBackgroundTextColor(const SkinColor& color) { backgroundTextColor_ = color; }
    const ui::Image& logo() const { return logo_; }
    void setLogo(const ui::Image& image) { logo_ = image; }
    bool logoIsFullNavBar() const { return logoIsFullNavBar_; }
    void setLogoIsFullNavBar(bool value) { logoIsFullNavBar_ = value; }
    const QColor& navBarTintColor() const { return navBarTintColor_; }
    void setNavBarTintColor(const QColor& color) { navBarTintColor_ = color; }
    const SkinColor& infoBarBackgroundColor() const { return infoBarBackgroundColor_; }
    void setInfoBarBackgroundColor(const SkinColor& color) { infoBarBackgroundColor_ = color; }
    const SkinColor& infoBarTextColor() const { return infoBarTextColor_; }
    void setInfoBarTextColor(const SkinColor& color) { infoBarTextColor_ = color; }
    const std::optional<QFont>& infoBarFont() const { return infoBarFont_; }
    void setInfoBarFont(const std::optional<QFont>& font) { infoBarFont_ = font; }
    bool isCobrandedSkin() const { return isCobrandedSkin_; }
    void setIsCobrandedSkin(bool value) { isCobrandedSkin_ = value; }
    // The platform's info button types: 3 light, 4 dark; 0 before a skin has set it.
    static constexpr std::int64_t kInfoLight = 3;
    static constexpr std::int64_t kInfoDark = 4;
    std::int64_t infoButtonType() const { return infoButtonType_; }
    const std::shared_ptr<QXSDazodozSecureManager>& secureManager() const { return secureManager_; }
    void setSecureManager(std::shared_ptr<QXSDazodozSecureManager> manager) {
        secureManager_ = std::move(manager);
    }
    std::int64_t merchantID() const { return merchantId_; }
    std::int64_t skinID() const { return skinId_; }
    bool useToolbar() const { return useToolbar_; }
    void setUseToolbar(bool value) { useToolbar_ = value; }
    const std::optional<std::string>& skinName() const { return skinName_; }
    void setSkinName(std::optional<std::string> name) { skinName_ = std::move(name); }

  protected:
    std::shared_ptr<QXSDazodozCoreManager> skinManager() const override;
    bool applySkinText(const std::string& text) override { return loadFromJson(text); }
    void applyBuiltInSkin() override { loadDazodozSkin(); }

  private:
    void apply(const SkinText& text);
    // Applies `text`, or the built-in skin when there is none; whether there was.
    bool applyOrBuiltIn(const std::optional<SkinText>& text);

    SkinColor backgroundColor_;
    ui::Image backgroundImage_;
    SkinColor backgroundTextColor_;
    ui::Image logo_;
    bool logoIsFullNavBar_ = false;
    QColor navBarTintColor_;
    SkinColor infoBarBackgroundColor_;
    SkinColor infoBarTextColor_;
    std::optional<QFont> infoBarFont_;
    bool isCobrandedSkin_ = false;
    std::int64_t infoButtonType_ = 0;
    std::shared_ptr<QXSDazodozSecureManager> secureManager_;
    bool useToolbar_ = false;
    std::optional<std::string> skinName_;
};
