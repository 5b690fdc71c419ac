#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Environment.h"
#include "PkiCrypto.h"
#include "QXSActivationListener.h"
#include "QXSCommunication.h"
#include "QXSDefaultCommHandler.h"

class QXSRequestDelegate;
class QXSRequestSkinData;

// The base of the secure manager: the device's identity towards the server (product id,
// 2cc support, platform text, hardware id, push token), the binary service's key envelope
// for the chosen environment, and the enrolment state with its listeners.
//
// Make it with std::make_shared (the transport calls back into it) and use it on the main
// thread only.
class QXSDazodozCoreManager : public QXSCommunication,
                              public std::enable_shared_from_this<QXSDazodozCoreManager> {
  public:
    // The application types the server knows the device by.
    static constexpr std::int64_t kProductIdPhone = 200303;
    static constexpr std::int64_t kProductIdPad = 200007;
    static constexpr std::int64_t kProductIdPod = 200008;

    // State 0, no listeners, the platform text and hardware id of this device, and the
    // key envelope of `environment`. 2cc support stays off.
    QXSDazodozCoreManager(std::int64_t productId, const Environment& environment);
    QXSDazodozCoreManager(std::int64_t productId, const Environment& environment, bool cc2Support);
    QXSDazodozCoreManager(const QXSDazodozCoreManager&) = delete;
    QXSDazodozCoreManager& operator=(const QXSDazodozCoreManager&) = delete;
    ~QXSDazodozCoreManager() override;

    std::int64_t productId() const { return productId_; }
    // The application type an embedding application chose; requests made from now on
    // carry it.
    void setProductId(std::int64_t productId) { productId_ = productId; }
    // Whether the server lets the PIN be chosen in the SMS flow (from the short-code reply).
    bool canSetPin() const { return canSetPin_; }
    void setCanSetPin(bool canSetPin) { canSetPin_ = canSetPin; }
    bool is2ccSupported() const { return is2ccSupported_; }
    void setIs2ccSupported(bool supported) { is2ccSupported_ = supported; }

    const Environment& environment() const { return environment_; }
    // Uses `environment` from now on, with a key envelope of its own.
    void setEnvironment(const Environment& environment);
    const PkiCrypto& pkiCryptoVaza() const { return pkiCryptoVaza_; }

    // The push token as hexadecimal text; none while the device has no token.
    const std::optional<std::string>& clientDeviceToken() const { return clientDeviceToken_; }
    void setClientDeviceToken(std::optional<std::string> token) {
        clientDeviceToken_ = std::move(token);
    }
    // The device identifier, or none when it could not be had.
    const std::optional<std::string>& uniqueHwId() const { return uniqueHwId_; }
    // Reads the device identifier again.
    void updateHwId();
    const std::string& platformInfo() const { return platformInfo_; }
    void setPlatformInfo(std::string info) { platformInfo_ = std::move(info); }

    // The text of the last enrolment failure, for the listeners to show.
    const std::string& lastErrorMessage() const { return lastErrorMessage_; }
    std::int64_t activationState() const { return activationState_; }
    void setActivationState(std::int64_t state) { activationState_ = state; }
    // The transport of the enrolment exchange in flight; none otherwise.
    const std::shared_ptr<QXSDefaultCommHandler>& commHandler() const { return commHandler_; }

    // Registers `listener` (once, however often it is added). It is held weakly: a listener
    // that is gone is dropped.
    void addActivationListener(const std::shared_ptr<QXSActivationListener>& listener);
    void removeActivationDelegate(const std::shared_ptr<QXSActivationListener>& listener);
    // The registered listeners that are still alive, in the order they were added.
    std::vector<std::shared_ptr<QXSActivationListener>> activationListeners() const;
    // Tells every listener the current state, in order. A listener may add or remove
    // listeners from its call; the count is read again after each call.
    void updateActivationListeners();

    // The identification service's host without its first label ("id.x.no" gives "x.no"),
    // for self-service and card-check addresses; empty when the address has no host.
    std::string getQXServerDomain() const;

    // Fetches merchant `merchantId`'s skin `skinId` at `scale` (the screen scale times ten)
    // through the request queue; `delegate` hears the skin text. The started request.
    std::shared_ptr<QXSRequestSkinData> createSkinDataRequestWithSkinId(
        std::int64_t skinId, std::int64_t merchantId, std::int64_t scale,
        std::weak_ptr<QXSRequestDelegate> delegate);

    // The base class serves no exchange of its own: it only logs.
    void CommunicationCallback(const std::optional<Bytes>& data, std::int32_t requestType,
                               bool responseOk) override;
    void ShowWaitScreen(std::int32_t requestType) override;
    void UpdateWaitScreenMessage(const std::string& message) override;

  protected:
    virtual const char* className() const { return "QXSDazodozCoreManager"; }
    void setLastErrorMessage(std::string message) { lastErrorMessage_ = std::move(message); }
    // Sends `body` to the binary service as the one enrolment exchange in flight; an
    // exchange still in flight is cancelled first, so that its late reply is never taken
    // for the new one's.
    void sendEnrolmentExchange(const Bytes& body, std::int32_t requestType);
    // Forgets the exchange whose outcome just arrived.
    void dropCommHandler() { commHandler_.reset(); }
    // Cancels the exchange in flight, if any: its reply is never delivered.
    void cancelEnrolmentExchange() {
        if (commHandler_) commHandler_->cancel();
        commHandler_.reset();
    }

  private:
    std::int64_t productId_;
    bool canSetPin_ = false;
    bool is2ccSupported_ = false;
    Environment environment_;
    PkiCrypto pkiCryptoVaza_;
    std::optional<std::string> clientDeviceToken_;
    std::optional<std::string> uniqueHwId_;
    std::string platformInfo_;
    std::string lastErrorMessage_;
    std::int64_t activationState_ = QXSActivationStateNone;
    std::shared_ptr<QXSDefaultCommHandler> commHandler_;
    std::vector<std::weak_ptr<QXSActivationListener>> activationListeners_;
};
