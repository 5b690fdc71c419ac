/*
 * Shows the welcome screen: a gradient start button that leads to the terms, and a footer whose
 * mention of the service domain becomes a link to the registration page. setupUI dresses both
 * widgets and tolerates either being absent, while viewWillAppear adds a cancel button when
 * several people share the device.
 */
#include "QXFirstActivationVC.h"

#include <QTextDocument>

#include "AttributedStringLink.h"
#include "BarButtonItem.h"
#include "NavigationController.h"
#include "NavigationItem.h"
#include "QXColors.h"
#include "QXDeviceInfo.h"
#include "QXSignRequest.h"
#include "QXUIUtil.h"
#include "ResourceNames.h"
#include "View.h"

void QXFirstActivationVC::declareOutlets(ui::Outlets& outlets) {
    QXBaseActivationVC::declareOutlets(outlets);
    outlets.outlet("activateButton", activateButton);
    outlets.outlet("footerTextView", footerTextView);
    outlets.action("onActivateButtonClick",
                   actionHandler(&QXFirstActivationVC::onActivateButtonClick));
}

std::string QXFirstActivationVC::registrationUrl() {
    return "https://www." + QXSignRequest::serviceDomain() + "/qxreg/access.do";
}

void QXFirstActivationVC::setupUI() {
    QXBaseActivationVC::setupUI();
    if (activateButton) {
        activateButton->setBackgroundColor(QXColors::qxBlueColor());
        QColor start(0x4e, 0x7c, 0x9b);
        QColor end(0x20, 0xb5, 0xea);
        start.setAlphaF(0.6);
        end.setAlphaF(0.6);
        activateButton->setStartColor(start);
        activateButton->setEndColor(end);
    }
    if (!footerTextView) return;
    // On this device type the footer leaves the layout altogether, so the link below is not built.
    if (QXDeviceInfo::getDeviceType() == 1) {
        ui::removeFromSuperview(footerTextView);
        return;
    }
    QPalette palette = footerTextView->palette();
    palette.setColor(QPalette::WindowText, QXColors::qxMidBlueColor());
    footerTextView->setPalette(palette);
    QTextDocument document;
    document.setPlainText(footerTextView->text());
    // The label turns to rich text only when the domain was made a link; otherwise it keeps its
    // plain text. QLabel then reports a click through linkActivated, and the handler opens the
    // address.
    if (AttributedStringLink::setAsLink(document, QXSignRequest::serviceDomain(),
                                        registrationUrl())) {
        footerTextView->setTextFormat(Qt::RichText);
        footerTextView->setText(document.toHtml());
        QObject::connect(footerTextView, &QLabel::linkActivated, footerTextView,
                         [](const QString& url) {
                             QXUIUtil::openURLOrTell(url.toStdString(), std::nullopt, true);
                         });
    }
}

void QXFirstActivationVC::viewWillAppear(bool animated) {
    // The check for an existing item keeps repeated appearances from building a new button each
    // time. The handler holds the screen weakly, since the screen's own navigation item owns the
    // button and a strong pointer would keep both alive.
    if (multiUserMode() && !navigationItem().leftBarButtonItem()) {
        auto weak = std::weak_ptr<ViewController>(weak_from_this());
        auto cancel = std::make_shared<ui::BarButtonItem>(
            "Avbryt", ui::BarButtonItem::Style::Plain, [weak](ui::BarButtonItem*) {
                auto self = weak.lock();
                if (!self) return;
                if (auto navigation = self->navigationController())
                    navigation->dismissViewController(true);
            });
        cancel->setCancelItem(true);
        navigationItem().setLeftBarButtonItem(cancel);
    }
    QXBaseActivationVC::viewWillAppear(animated);
}

void QXFirstActivationVC::onActivateButtonClick(QObject* sender) {
    performSegueWithIdentifier(names::segue::kSegueToPrivacy, sender);
}
