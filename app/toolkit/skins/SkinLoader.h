#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "QXSRequestDelegate.h"

class QXSDazodozCoreManager;
class QXSRequest;

// How every skin model loads the skin of one merchant and skin pair, and tells its owner:
// the built-in look for the pair 0/0; else the pair's file in the skin cache (SkinCache,
// seeded from the shipped skins); else the service's skin text, written to the cache; the
// built-in look again when the service refuses or cannot be reached (nothing is cached
// then, so the next load asks again). The models differ only in what a skin text sets and
// in their built-in look. Main thread only.
class SkinLoader : public QXSRequestDelegate, public std::enable_shared_from_this<SkinLoader> {
  public:
    using Action = std::function<void()>;

    // Cancels the server request in flight; the target then hears nothing.
    ~SkinLoader() override;
    SkinLoader(const SkinLoader&) = delete;
    SkinLoader& operator=(const SkinLoader&) = delete;

    // The loading order above; the pair becomes the skin's own. The service's answer
    // reaches only a skin that a shared_ptr holds.
    void loadWithMerchantId(std::int64_t merchantId, std::int64_t skinId);
    // Marks the skin loaded and, when it has a target, runs the action on a later turn of
    // the main loop (so an owner always has its skin in hand by then), letting the target
    // go.
    void skinLoaded();

    // --- The service's answers ------------------------------------------------------------

    void requestCallBack(const std::shared_ptr<VazaMsg>& reply) override;
    void responseError(const std::optional<std::string>& error,
                       const std::optional<std::string>& errorMsg, std::int32_t errorCode) override;
    void requestSent() override {}
    void requestFailed() override;
    bool implementsRequestFailed() const override { return true; }
    void requestFinished() override;
    // Applies the text and writes it to the pair's cache file as sent. A text that is no
    // skin text is not kept (nothing would ever replace it), and the built-in look applies.
    void skinDataRequestCallback(const std::optional<std::string>& skinData) override;

    // --- The owner ---------------------------------------------------------------------------

    const std::shared_ptr<void>& target() const { return target_; }
    void setTarget(std::shared_ptr<void> target) { target_ = std::move(target); }
    const Action& action() const { return action_; }
    void setAction(Action action) { action_ = std::move(action); }
    bool loaded() const { return loaded_; }
    // The server request in flight; null when none.
    const std::shared_ptr<QXSRequest>& skinDataRequest() const { return skinDataRequest_; }

  protected:
    SkinLoader() = default;

    // `action` as a call on `target`, for the models' creation functions.
    template <class Target>
    static Action actionOn(const std::shared_ptr<Target>& target, void (Target::*action)()) {
        Target* object = target.get();
        return [object, action] { (object->*action)(); };
    }

    // The manager that fetches a skin the cache lacks; null when there is none.
    virtual std::shared_ptr<QXSDazodozCoreManager> skinManager() const = 0;
    // Applies a skin text; false when it is none, and then the built-in look applies.
    virtual bool applySkinText(const std::string& text) = 0;
    virtual void applyBuiltInSkin() = 0;

    std::int64_t merchantId_ = 0;
    std::int64_t skinId_ = 0;

  private:
    std::shared_ptr<QXSRequest> skinDataRequest_;
    std::shared_ptr<void> target_;
    Action action_;
    bool loaded_ = false;
};
