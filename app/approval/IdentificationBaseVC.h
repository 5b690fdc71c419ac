#pragma once

#include <QLabel>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QXSRequestDelegate.h"
#include "View.h"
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
    void setSecureManager(std::shared_ptr<QXSDazodozSecureManager> manager) {
        secureManager_ = std::move(manager);
        noteSet("setSecureManager", secureManager_ != nullptr);
    }
    bool dismissWhenFinished() const { return dismissWhenFinished_; }
    void setDismissWhenFinished(bool dismiss) {
        dismissWhenFinished_ = dismiss;
        note(std::string("setDismissWhenFinished ") + (dismiss ? "YES" : "NO"));
    }
    std::int32_t identificationType() const { return identificationType_; }
    void setIdentificationType(std::int32_t type) {
        identificationType_ = type;
        note("setIdentificationType " + std::to_string(type));
    }
    const std::optional<std::string>& cc2RequestString() const { return cc2RequestString_; }
    void setCc2RequestString(std::optional<std::string> payload) {
        cc2RequestString_ = std::move(payload);
        noteSet("setCc2RequestString", cc2RequestString_.has_value());
    }
    // The request delegate's notice of the same name stays callable beside the getter.
    using QXSRequestDelegate::passive2ccRequest;
    const std::shared_ptr<QXSRequest>& passive2ccRequest() const { return passive2ccRequest_; }
    void setPassive2ccRequest(std::shared_ptr<QXSRequest> request) {
        passive2ccRequest_ = std::move(request);
        noteSet("setPassive2ccRequest", passive2ccRequest_ != nullptr);
    }
    const std::shared_ptr<QXSignRequest>& signRequest() const { return signRequest_; }
    void setSignRequest(std::shared_ptr<QXSignRequest> request) {
        signRequest_ = std::move(request);
        noteSet("setSignRequest", signRequest_ != nullptr);
    }
    const std::optional<std::string>& signRequestString() const { return signRequestString_; }
    void setSignRequestString(std::optional<std::string> text) {
        signRequestString_ = std::move(text);
        noteSet("setSignRequestString", signRequestString_.has_value());
    }
    const std::shared_ptr<const AppToAppParams>& appToAppParams() const { return appToAppParams_; }
    void setAppToAppParams(std::shared_ptr<const AppToAppParams> params) {
        appToAppParams_ = std::move(params);
        noteSet("setAppToAppParams", appToAppParams_ != nullptr);
    }

    // What happened to the screen, one line each: "setIdentificationType 2",
    // "responseError 138", ... Texts and payloads are never written down.
    const std::vector<std::string>& journal() const { return journal_; }

    // QXSRequestDelegate: noted only.
    void requestCallBack(const std::shared_ptr<VazaMsg>&) override { note("requestCallBack"); }
    void responseError(const std::optional<std::string>&, const std::optional<std::string>&,
                       std::int32_t errorCode) override {
        note("responseError " + std::to_string(errorCode));
    }
    void requestFinished() override { note("requestFinished"); }
    void finished2ccSignRequest(const std::shared_ptr<QXSRequest>&) override {
        note("finished2ccSignRequest");
    }
    bool implementsFinished2ccSignRequest() const override { return true; }

  protected:
    void loadView() override {
        ui::ViewController::loadView();
        ui::setBackgroundColor(view(), Qt::white);
        auto* label = ui::makeNamed<QLabel>(view(), "placeholderLabel", QRect(20, 100, 335, 40),
                                            QString::fromStdString(className()));
        label->setAlignment(Qt::AlignCenter);
    }
    void note(std::string line) { journal_.push_back(std::move(line)); }
    void noteSet(const char* setter, bool set) {
        note(std::string(setter) + (set ? " set" : " none"));
    }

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
