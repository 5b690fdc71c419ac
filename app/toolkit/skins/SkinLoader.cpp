/*
 * Tries the built-in look, the cache and the service in turn, and reports through skinLoaded
 * whichever way the skin was found. For a service request the work is split: the reply, refusal
 * and failure callbacks only choose the look, and requestFinished then tells the target.
 */
#include "SkinLoader.h"

#include "MainLoop.h"
#include "QXSDazodozCoreManager.h"
#include "QXSRequest.h"
#include "QXSRequestSkinData.h"
#include "SkinCache.h"
#include "VAZLogger.h"
#include "catalogue/SessionMessages.h"

SkinLoader::~SkinLoader() {
    if (skinDataRequest_) skinDataRequest_->cancel();
}

void SkinLoader::loadWithMerchantId(std::int64_t merchantId, std::int64_t skinId) {
    // Kept before anything else, since the service's callbacks use the pair later for the log and
    // the cache file name.
    merchantId_ = merchantId;
    skinId_ = skinId;
    if (merchantId == 0 && skinId == 0) {
        applyBuiltInSkin();
        skinLoaded();
        return;
    }

    // Seeding comes before the lookup so that a shipped skin is found on the very first load.
    SkinCache::seedIfMissing();
    if (const auto cached = SkinCache::text(merchantId, skinId)) {
        applySkinText(*cached);
        skinLoaded();
        return;
    }

    const auto manager = skinManager();
    if (!manager) {
        VAZLogger::error("No manager to fetch skin %lld of merchant %lld.",
                         static_cast<long long>(skinId), static_cast<long long>(merchantId));
        applyBuiltInSkin();
        skinLoaded();
        return;
    }
    // The request gets only a weak reference, so it does not keep this loader alive. One that has
    // already finished is not stored, because requestFinished, which clears the field, will not
    // run again.
    auto request = manager->createSkinDataRequestWithSkinId(
        skinId, merchantId, SkinCache::requestScale(), weak_from_this());
    // A request that ended inside the call has already told us everything.
    if (request && !request->isFinished()) skinDataRequest_ = std::move(request);
}

void SkinLoader::skinLoaded() {
    loaded_ = true;
    // Moving the target out makes each notification a single one: another load needs setTarget
    // again, while the action is copied and stays.
    if (!target_) return;
    // The target is let go once told: an owner that is its own target would otherwise keep
    // itself and the skin alive.
    MainLoop::main().postDelayed(MainLoop::Clock::duration::zero(),
                                 [target = std::move(target_), action = action_] {
                                     (void)target;
                                     // An action made by actionOn holds a raw pointer; the
                                     // captured target keeps that object alive until the call is
                                     // over.
                                     if (action) action();
                                 });
}

void SkinLoader::requestCallBack(const std::shared_ptr<VazaMsg>& reply) {
    if (const auto* skin = dynamic_cast<const VazaMid2GetSkinDataRespMsg*>(reply.get())) {
        skinDataRequestCallback(skin->skinData);
    }
}

void SkinLoader::responseError(const std::optional<std::string>& error,
                               const std::optional<std::string>& errorMsg, std::int32_t errorCode) {
    (void)error;
    (void)errorMsg;
    VAZLogger::error("Skin %lld of merchant %lld refused with code %d.",
                     static_cast<long long>(skinId_), static_cast<long long>(merchantId_),
                     errorCode);
    applyBuiltInSkin();
}

void SkinLoader::requestFailed() {
    applyBuiltInSkin();
}

void SkinLoader::requestFinished() {
    skinDataRequest_.reset();
    skinLoaded();
}

void SkinLoader::skinDataRequestCallback(const std::optional<std::string>& skinData) {
    const std::string text = skinData.value_or(std::string());
    // The result of store is not needed: a skin that cannot be written is still applied, and the
    // next load asks the service again.
    if (applySkinText(text)) SkinCache::store(merchantId_, skinId_, text);
}
