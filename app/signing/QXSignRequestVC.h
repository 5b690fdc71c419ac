#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QXSActivationListener.h"
#include "ViewController.h"

class QXSDazodozSecureManager;
class QXSRequest;
class QXSignRequest;

// Stands in for the approval screen of a sign request until it is built: it keeps what it
// was opened with and writes down, in order, how it was opened and the enrolment states it
// heard. It shows only its class name.
class QXSignRequestVC : public ui::ViewController, public QXSActivationListener {
  public:
    // The approval of a loaded sign request.
    QXSignRequestVC(std::shared_ptr<QXSignRequest> request,
                    std::shared_ptr<QXSDazodozSecureManager> secureManager);
    // The approval of a request confirmed by SMS, by its session-confirm key.
    static std::shared_ptr<QXSignRequestVC> initWithSmsKey(
        const std::string& smsKey, std::shared_ptr<QXSDazodozSecureManager> secureManager);
    // The approval of a fetched 2cc request; the caller makes the screen its delegate.
    static std::shared_ptr<QXSignRequestVC> initWithPassive2ccRequest(
        std::shared_ptr<QXSRequest> request, std::shared_ptr<QXSignRequest> signRequest,
        std::shared_ptr<QXSDazodozSecureManager> secureManager);

    const std::shared_ptr<QXSignRequest>& signRequest() const { return signRequest_; }
    const std::shared_ptr<QXSRequest>& passive2ccRequest() const { return passive2ccRequest_; }
    const std::shared_ptr<QXSDazodozSecureManager>& secureManager() const { return secureManager_; }
    bool hasSmsKey() const { return smsKey_.has_value(); }
    bool controlsGlobalRotation() const { return controlsGlobalRotation_; }
    void setControlsGlobalRotation(bool controls);

    void activationStateUpdated(std::int64_t state) override;

    // "initWithRequest", "initWithSmsKey", "initWithPassive2ccRequest",
    // "setControlsGlobalRotation YES", "activationStateUpdated 7", ... The key is never
    // written down.
    const std::vector<std::string>& journal() const { return journal_; }

  protected:
    void loadView() override;

  private:
    std::shared_ptr<QXSignRequest> signRequest_;
    std::shared_ptr<QXSRequest> passive2ccRequest_;
    std::shared_ptr<QXSDazodozSecureManager> secureManager_;
    std::optional<std::string> smsKey_;
    bool controlsGlobalRotation_ = false;
    std::vector<std::string> journal_;
};
