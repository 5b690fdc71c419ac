#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QXSRequestDelegate.h"
#include "ViewController.h"

class AppToAppParams;
class QXSDazodozSecureManager;
class QXSignRequest;

// Stands in for the identification screens until they are built: it takes everything an
// opener hands an identification screen and writes down, in order, how it was opened and
// what its request told it, so that openers can be checked. It shows only its class name.
class IdentificationBaseVC : public ui::ViewController, public QXSRequestDelegate {
  public:
    // The identification types an opener sets.
    static constexpr std::int32_t kType2ccPayload = 1;
    static constexpr std::int32_t kTypePassive2cc = 2;
    static constexpr std::int32_t kTypeWebRequest = 3;
    static constexpr std::int32_t kTypeAppToApp = 4;

    const std::shared_ptr<QXSDazodozSecureManager>& secureManager() const { return secureManager_; }
    void setSecureManager(std::shared_ptr<QXSDazodozSecureManager> manager);
    bool dismissWhenFinished() const { return dismissWhenFinished_; }
    void setDismissWhenFinished(bool dismiss);
    std::int32_t identificationType() const { return identificationType_; }
    void setIdentificationType(std::int32_t type);
    const std::optional<std::string>& cc2RequestString() const { return cc2RequestString_; }
    void setCc2RequestString(std::optional<std::string> payload);
    const std::shared_ptr<QXSRequest>& passive2ccRequest() const { return passive2ccRequest_; }
    void setPassive2ccRequest(std::shared_ptr<QXSRequest> request);
    const std::shared_ptr<QXSignRequest>& signRequest() const { return signRequest_; }
    void setSignRequest(std::shared_ptr<QXSignRequest> request);
    const std::optional<std::string>& signRequestString() const { return signRequestString_; }
    void setSignRequestString(std::optional<std::string> text);
    const std::shared_ptr<const AppToAppParams>& appToAppParams() const { return appToAppParams_; }
    void setAppToAppParams(std::shared_ptr<const AppToAppParams> params);

    // What happened to the screen, one line each: "setIdentificationType 2",
    // "responseError 138", ... Texts and payloads are never written down.
    const std::vector<std::string>& journal() const { return journal_; }

    // QXSRequestDelegate: noted only.
    void requestCallBack(const std::shared_ptr<VazaMsg>& reply) override;
    void responseError(const std::optional<std::string>& error,
                       const std::optional<std::string>& errorMsg, std::int32_t errorCode) override;
    void requestFinished() override;
    void finished2ccSignRequest(const std::shared_ptr<QXSRequest>& request) override;
    bool implementsFinished2ccSignRequest() const override { return true; }

  protected:
    void loadView() override;
    void note(std::string line) { journal_.push_back(std::move(line)); }

  private:
    std::shared_ptr<QXSDazodozSecureManager> secureManager_;
    bool dismissWhenFinished_ = false;
    std::int32_t identificationType_ = 0;
    std::optional<std::string> cc2RequestString_;
    std::shared_ptr<QXSRequest> passive2ccRequest_;
    std::shared_ptr<QXSignRequest> signRequest_;
    std::optional<std::string> signRequestString_;
    std::shared_ptr<const AppToAppParams> appToAppParams_;
    std::vector<std::string> journal_;
};

// The 2cc identification screen (a pushed payload or a pending assignment).
class IdentificationVC : public IdentificationBaseVC {};
// The identification of a web page's request.
class IdentificationWebVC : public IdentificationBaseVC {};
// The identification of another app's request.
class IdentificationAppToAppVC : public IdentificationBaseVC {};
