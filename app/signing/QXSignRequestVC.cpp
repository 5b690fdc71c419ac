/*
 * Keeps what an approval screen was opened with and a journal of how that happened. The
 * constructor serves the plain sign request, and the two static creators build on it, then fill in
 * their own field and replace the journal. Later calls append to that journal, so its first line
 * names the way of opening.
 */
#include "QXSignRequestVC.h"

#include <QLabel>

#include "View.h"

QXSignRequestVC::QXSignRequestVC(std::shared_ptr<QXSignRequest> request,
                                 std::shared_ptr<QXSDazodozSecureManager> secureManager)
    : signRequest_(std::move(request)), secureManager_(std::move(secureManager)) {
    journal_.push_back("initWithRequest");
}

std::shared_ptr<QXSignRequestVC> QXSignRequestVC::initWithSmsKey(
    const std::string& smsKey, std::shared_ptr<QXSDazodozSecureManager> secureManager) {
    // There is no sign request yet on this path, so signRequest() is null and hasSmsKey() is what
    // tells this opening apart.
    auto screen = std::make_shared<QXSignRequestVC>(nullptr, std::move(secureManager));
    screen->smsKey_ = smsKey;
    // Assigning replaces the "initWithRequest" line the constructor has just added; appending
    // would record two openings for one screen.
    screen->journal_ = {"initWithSmsKey"};
    return screen;
}

std::shared_ptr<QXSignRequestVC> QXSignRequestVC::initWithPassive2ccRequest(
    std::shared_ptr<QXSRequest> request, std::shared_ptr<QXSignRequest> signRequest,
    std::shared_ptr<QXSDazodozSecureManager> secureManager) {
    auto screen =
        std::make_shared<QXSignRequestVC>(std::move(signRequest), std::move(secureManager));
    screen->passive2ccRequest_ = std::move(request);
    screen->journal_ = {"initWithPassive2ccRequest"};
    return screen;
}

void QXSignRequestVC::setControlsGlobalRotation(bool controls) {
    controlsGlobalRotation_ = controls;
    journal_.push_back(std::string("setControlsGlobalRotation ") + (controls ? "YES" : "NO"));
}

// The state is only noted, not kept in a field, so the same state heard twice gives two lines.
void QXSignRequestVC::activationStateUpdated(std::int64_t state) {
    journal_.push_back("activationStateUpdated " + std::to_string(state));
}

void QXSignRequestVC::loadView() {
    ui::ViewController::loadView();
    ui::setBackgroundColor(view(), Qt::white);
    auto* label = ui::makeNamed<QLabel>(view(), "placeholderLabel", QRect(20, 100, 335, 40),
                                        QString::fromStdString(className()));
    label->setAlignment(Qt::AlignCenter);
}
