#include "QXNoConnectionViewController.h"

#include <QLabel>

#include "Application.h"
#include "DeviceScreen.h"
#include "QXSDazodozSecureManager.h"
#include "View.h"

void QXNoConnectionViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    setupUI();
}

void QXNoConnectionViewController::setupUI() {
    ui::Application& application = ui::Application::shared();
    preservedStyle_ = application.statusBarStyle();
    application.setStatusBarStyle(ui::StatusBarStyle::LightContent);
}

void QXNoConnectionViewController::viewWillDisappear(bool animated) {
    ui::ViewController::viewWillDisappear(animated);
    ui::Application::shared().setStatusBarStyle(preservedStyle_);
}

QWidget* QXNoConnectionViewController::layout(QXNoConnectionViewController&) {
    const QSize size = ui::DeviceScreen::current().size(ui::InterfaceOrientation::Portrait);
    QWidget* view = ui::make<QWidget>(nullptr);
    view->resize(size);
    ui::setBackgroundColor(view, QColor(0x2e, 0x4e, 0x6f));
    auto* text = ui::makeNamed<QLabel>(
        view, "messageLabel", QRect(24, size.height() / 2 - 60, size.width() - 48, 120),
        QString::fromUtf8(QXSDazodozSecureManager::connectionFailureText()));
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignCenter);
    text->setStyleSheet("color: white; font-size: 17px;");
    return view;
}
