/*
 * Records how an identification screen was opened and what its request reported. Each setter
 * stores its value and then adds a line to the shared journal through note, so the journal keeps
 * the order of the calls, repeats included. The delegate methods store nothing and only add a
 * line. The journal shows presence, flags and numbers, while texts and objects stay in their
 * fields.
 */
#include "IdentificationBaseVC.h"

#include <QLabel>

#include "View.h"

namespace {

// Words a flag for the journal, so setDismissWhenFinished(true) is noted as
// "setDismissWhenFinished YES".
const char* yesNo(bool value) {
    return value ? "YES" : "NO";
}

}  // namespace

// The field is tested, not the parameter: after the move the shared pointer parameter is null and
// would always read as "none".
void IdentificationBaseVC::setSecureManager(std::shared_ptr<QXSDazodozSecureManager> manager) {
    secureManager_ = std::move(manager);
    note(std::string("setSecureManager ") + (secureManager_ ? "set" : "none"));
}

void IdentificationBaseVC::setDismissWhenFinished(bool dismiss) {
    dismissWhenFinished_ = dismiss;
    note(std::string("setDismissWhenFinished ") + yesNo(dismiss));
}

void IdentificationBaseVC::setIdentificationType(std::int32_t type) {
    identificationType_ = type;
    note("setIdentificationType " + std::to_string(type));
}

// "set" tells that a payload is present, not that it has content: an empty string inside the
// optional still counts as "set".
void IdentificationBaseVC::setCc2RequestString(std::optional<std::string> payload) {
    cc2RequestString_ = std::move(payload);
    note(std::string("setCc2RequestString ") + (cc2RequestString_ ? "set" : "none"));
}

void IdentificationBaseVC::setPassive2ccRequest(std::shared_ptr<QXSRequest> request) {
    passive2ccRequest_ = std::move(request);
    note(std::string("setPassive2ccRequest ") + (passive2ccRequest_ ? "set" : "none"));
}

void IdentificationBaseVC::setSignRequest(std::shared_ptr<QXSignRequest> request) {
    signRequest_ = std::move(request);
    note(std::string("setSignRequest ") + (signRequest_ ? "set" : "none"));
}

void IdentificationBaseVC::setSignRequestString(std::optional<std::string> text) {
    signRequestString_ = std::move(text);
    note(std::string("setSignRequestString ") + (signRequestString_ ? "set" : "none"));
}

void IdentificationBaseVC::setAppToAppParams(std::shared_ptr<const AppToAppParams> params) {
    appToAppParams_ = std::move(params);
    note(std::string("setAppToAppParams ") + (appToAppParams_ ? "set" : "none"));
}

void IdentificationBaseVC::requestCallBack(const std::shared_ptr<VazaMsg>& reply) {
    (void)reply;
    note("requestCallBack");
}

// Only the numeric code reaches the journal, since both texts could carry content from the
// request.
void IdentificationBaseVC::responseError(const std::optional<std::string>& error,
                                         const std::optional<std::string>& errorMsg,
                                         std::int32_t errorCode) {
    (void)error;
    (void)errorMsg;
    note("responseError " + std::to_string(errorCode));
}

void IdentificationBaseVC::requestFinished() {
    note("requestFinished");
}

void IdentificationBaseVC::finished2ccSignRequest(const std::shared_ptr<QXSRequest>& request) {
    (void)request;
    note("finished2ccSignRequest");
}

// The label spans x 20 to 355, which leaves equal margins of 20 in a view 375 wide.
void IdentificationBaseVC::loadView() {
    ui::ViewController::loadView();
    ui::setBackgroundColor(view(), Qt::white);
    auto* label = ui::makeNamed<QLabel>(view(), "placeholderLabel", QRect(20, 100, 335, 40),
                                        QString::fromStdString(className()));
    label->setAlignment(Qt::AlignCenter);
}
