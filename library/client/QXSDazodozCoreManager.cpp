/*
 * Keeps the device's identity and enrolment state for a derived manager, and lets one enrolment
 * exchange run at a time. A derived step hands its enciphered body to sendEnrolmentExchange, which
 * passes this object to the transport; the answer comes back through CommunicationCallback, which
 * only logs here. Storing a new state tells nobody: updateActivationListeners has to follow, once
 * the error text and other facts the listeners may read are in place. Listeners are held weakly
 * and locked just for use.
 */
#include "QXSDazodozCoreManager.h"

#include <algorithm>

#include "HttpUrl.h"
#include "IDManager.h"
#include "QXDeviceInfo.h"
#include "QXSRequestSkinData.h"
#include "VAZLogger.h"

namespace {

// Room for the listeners a few screens register at once.
constexpr std::size_t kListenerCapacity = 4;

}  // namespace

QXSDazodozCoreManager::QXSDazodozCoreManager(std::int64_t productId, const Environment& environment)
    : productId_(productId),
      environment_(environment),
      pkiCryptoVaza_(environment),
      platformInfo_(QXDeviceInfo::getPlatformInfo()) {
    // While this constructor runs, className() resolves to this class, so the line logged here
    // carries the base name even for a derived manager.
    setEnvironment(environment);
    updateHwId();
}

QXSDazodozCoreManager::QXSDazodozCoreManager(std::int64_t productId, const Environment& environment,
                                             bool cc2Support)
    : QXSDazodozCoreManager(productId, environment) {
    is2ccSupported_ = cc2Support;
}

QXSDazodozCoreManager::~QXSDazodozCoreManager() {
    if (commHandler_) commHandler_->cancel();
}

void QXSDazodozCoreManager::setEnvironment(const Environment& environment) {
    environment_ = environment;
    pkiCryptoVaza_ = PkiCrypto(environment);
    VAZLogger::info("[%s] Environment set to %s", className(), environment.description().c_str());
}

void QXSDazodozCoreManager::updateHwId() {
    uniqueHwId_ = IDManager::getUniqueID();
}

void QXSDazodozCoreManager::addActivationListener(
    const std::shared_ptr<QXSActivationListener>& listener) {
    if (!listener) return;
    std::erase_if(activationListeners_, [](const auto& entry) { return entry.expired(); });
    if (activationListeners_.capacity() == 0) activationListeners_.reserve(kListenerCapacity);
    const bool present = std::any_of(activationListeners_.begin(), activationListeners_.end(),
                                     [&](const auto& entry) { return entry.lock() == listener; });
    if (!present) activationListeners_.push_back(listener);
}

void QXSDazodozCoreManager::removeActivationDelegate(
    const std::shared_ptr<QXSActivationListener>& listener) {
    // With a null `listener` this only sweeps out dead entries, since a live one never equals
    // null.
    std::erase_if(activationListeners_, [&](const auto& entry) {
        const auto held = entry.lock();
        return !held || held == listener;
    });
}

std::vector<std::shared_ptr<QXSActivationListener>> QXSDazodozCoreManager::activationListeners()
    const {
    std::vector<std::shared_ptr<QXSActivationListener>> alive;
    for (const auto& entry : activationListeners_) {
        if (auto listener = entry.lock()) alive.push_back(std::move(listener));
    }
    return alive;
}

void QXSDazodozCoreManager::updateActivationListeners() {
    // Goes by index because a listener that registers another may make the vector reallocate,
    // which would invalidate iterators. The state is read anew for each call, so a change made by
    // one listener is what the next one hears.
    for (std::size_t i = 0; i < activationListeners_.size(); ++i) {
        // Held for the call, so a listener that removes itself stays alive until it returns.
        if (const auto listener = activationListeners_[i].lock()) {
            listener->activationStateUpdated(activationState_);
        }
    }
}

std::string QXSDazodozCoreManager::getQXServerDomain() const {
    const auto url = HttpUrl::parse(environment_.daruUrl());
    if (!url) return {};
    const auto firstDot = url->host.find('.');
    // For "id.x.no" the first dot is at 2 and the text from 3 on is "x.no". A host with no dot,
    // such as "localhost", gives empty text, not itself.
    return firstDot == std::string::npos ? std::string() : url->host.substr(firstDot + 1);
}

std::shared_ptr<QXSRequestSkinData> QXSDazodozCoreManager::createSkinDataRequestWithSkinId(
    std::int64_t skinId, std::int64_t merchantId, std::int64_t scale,
    std::weak_ptr<QXSRequestDelegate> delegate) {
    auto request = std::make_shared<QXSRequestSkinData>(shared_from_this(), std::move(delegate),
                                                        skinId, merchantId, scale);
    request->start();
    return request;
}

void QXSDazodozCoreManager::sendEnrolmentExchange(const Bytes& body, std::int32_t requestType) {
    if (commHandler_) commHandler_->cancel();
    // shared_from_this() throws std::bad_weak_ptr when no shared_ptr owns the manager yet, so this
    // cannot be used from a constructor.
    commHandler_ = QXSDefaultCommHandler::commHandlerWithRequest(
        body, shared_from_this(), requestType, environment_.vazaUrl());
}

void QXSDazodozCoreManager::CommunicationCallback(const std::optional<Bytes>&, std::int32_t, bool) {
    VAZLogger::error("Not implemented! %s", "CommunicationCallback:requestType:responseOk:");
}

void QXSDazodozCoreManager::ShowWaitScreen(std::int32_t) {}

void QXSDazodozCoreManager::UpdateWaitScreenMessage(const std::string&) {}
