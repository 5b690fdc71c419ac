#pragma once

#include <cjson/cJSON.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Image.h"
#include "JsonOwner.h"
#include "SkinLoader.h"
#include "SkinText.h"

class QXSDazodozCoreManager;

// A skin kept as the whole skin object, answered by key: colours, images, integers and
// flags. It loads as the merchant skin does (SkinLoader), and its text, its cache and its
// colour and image forms are the merchant skin's (SkinText, SkinCache). It has no built-in
// look of its own, so every road that falls back (the pair 0/0, a server error, a shipped
// skin that is missing) leaves it with no elements, and each look-up gives its "none".
// Main thread only.
class QXSSkin : public SkinLoader {
  public:
    // A skin with no elements, the pair 0/0, nothing loaded.
    QXSSkin();

    // Loads merchant `merchantId`'s skin `skinId` at once: no elements for the pair 0/0,
    // else the pair's cached text, else the server's text through `manager` (written to
    // the cache). When loading ends, `action` runs on a later turn of the main loop, also
    // when the skin was ready before this returns. The skin holds `target` (whatever
    // `action` needs alive) until it has told it.
    static std::shared_ptr<QXSSkin> initWithMerchantId(
        std::int64_t merchantId, std::int64_t skinId,
        std::shared_ptr<QXSDazodozCoreManager> manager, std::shared_ptr<void> target,
        Action action);
    template <class Target>
    static std::shared_ptr<QXSSkin> initWithMerchantId(
        std::int64_t merchantId, std::int64_t skinId,
        std::shared_ptr<QXSDazodozCoreManager> manager, std::shared_ptr<Target> target,
        void (Target::*action)()) {
        Action call = actionOn(target, action);
        return initWithMerchantId(merchantId, skinId, std::move(manager), std::move(target),
                                  std::move(call));
    }
    // The skin shipped as the resource `name` (see loadFromBundleWithName), named `name`.
    static std::shared_ptr<QXSSkin> initFromBundleWithName(const std::optional<std::string>& name);
    // A loaded skin with no elements.
    static std::shared_ptr<QXSSkin> initWithDazodozSkin();

    // --- Loading -------------------------------------------------------------------------

    // loadWithMerchantId and skinLoaded: SkinLoader.

    // The resource "<name>.skin2x" on a double-resolution screen when there is one, else
    // "<name>.skin"; no elements for no name or no file. Ends with skinLoaded.
    void loadFromBundleWithName(const std::optional<std::string>& name);
    // The elements become the skin text's object; a text that is no JSON object leaves no
    // elements, and false.
    bool loadWithJSON(const std::string& json);
    // No elements: there is no built-in look.
    void loadDazodozSkin();

    // --- Look-ups by key (matched without regard to case, as in every skin text) ---------

    // The colour of a text value (a hexadecimal colour or "pattern(<image text>)"); none for
    // a missing key, a value that is no text or a text that is no colour.
    SkinColor getColorWithKey(const std::string& key) const;
    // The image of a text value (image text); null otherwise.
    ui::Image getImageWithKey(const std::string& key) const;
    // The integer part of a number value (true counts as 1, false as 0), held to the
    // 64-bit range; 0 otherwise.
    std::int64_t getIntegerWithKey(const std::string& key) const;
    bool getBoolWithKey(const std::string& key) const { return getIntegerWithKey(key) != 0; }
    // Whether the key has any value, null included.
    bool containsKey(const std::string& key) const;

    // --- Fields --------------------------------------------------------------------------

    // The skin object; an empty object when there are no elements. Borrowed from the skin
    // until its next load.
    const cJSON* elements() const { return elements_.get(); }
    const std::optional<std::string>& skinName() const { return skinName_; }
    void setSkinName(std::optional<std::string> name) { skinName_ = std::move(name); }
    const std::shared_ptr<QXSDazodozCoreManager>& mngr() const { return mngr_; }
    std::int64_t mId() const { return merchantId_; }
    std::int64_t sId() const { return skinId_; }

  protected:
    std::shared_ptr<QXSDazodozCoreManager> skinManager() const override { return mngr_; }
    bool applySkinText(const std::string& text) override { return loadWithJSON(text); }
    void applyBuiltInSkin() override { loadDazodozSkin(); }

  private:
    const cJSON* element(const std::string& key) const;
    // The text of a text element; none otherwise.
    std::optional<std::string> textElement(const std::string& key) const;

    std::shared_ptr<QXSDazodozCoreManager> mngr_;
    std::optional<std::string> skinName_;
    Json elements_;
};
