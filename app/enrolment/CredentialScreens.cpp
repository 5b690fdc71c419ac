/*
 * Builds the pieces the credential screens share and carries out their moves. The factories hand
 * back widgets for the calling screen to place. The three moves choose alike: a navigator that is
 * a QXCustomViewNavigator takes the call, otherwise the screen's own navigation controller does,
 * and with neither nothing happens.
 */
#include "CredentialScreens.h"

#include <QLabel>

#include "ActivityIndicatorView.h"
#include "BarButtonItem.h"
#include "DeviceScreen.h"
#include "NavigationController.h"
#include "QXCustomViewNavigator.h"
#include "QXSDazodozSecureManager.h"
#include "QXUIUtil.h"
#include "View.h"

namespace credential {

// The status bar's height is both the top and what comes off the height, so the lower edge stays
// at the bottom of the screen. Portrait is asked for however the device is held.
QRect applicationFrame() {
    const QSize size = ui::DeviceScreen::current().size(ui::InterfaceOrientation::Portrait);
    return QRect(0, ui::DeviceScreen::kStatusBarHeight, size.width(),
                 size.height() - ui::DeviceScreen::kStatusBarHeight);
}

ui::ActivityIndicatorView* barIndicator(std::shared_ptr<ui::BarButtonItem>& item) {
    // The bar item carries the holder, and the returned indicator is the holder's child, so the
    // pointer is good only as long as the holder lives. What `item` held before is replaced.
    auto* holder = ui::make<QWidget>(nullptr);
    holder->resize(20, 20);
    auto* indicator = ui::make<ui::ActivityIndicatorView>(holder);
    indicator->setObjectName(QStringLiteral("indicator"));
    indicator->setGeometry(0, 0, 20, 20);
    indicator->setHidesWhenStopped(true);
    item = ui::BarButtonItem::withCustomView(holder);
    return indicator;
}

QLabel* padHeading(const std::string& text, int width) {
    auto* label = ui::make<QLabel>(nullptr);
    label->setText(QString::fromStdString(text));
    label->setFont(QXUIUtil::iPadVCHeadingFont());
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(palette);
    label->resize(width, 80);
    return label;
}

QWidget* nameHeader(const std::shared_ptr<QXSDazodozSecureManager>& manager) {
    const auto name = manager ? manager->commonName() : std::nullopt;
    return QXUIUtil::headerWithName(name.value_or(""));
}

QWidget* questionHeader(const std::shared_ptr<QXSDazodozSecureManager>& manager) {
    constexpr std::int64_t kHeaderTag = 999;
    constexpr std::int64_t kNameLabelTag = 421;
    QWidget* header = QXUIUtil::headerBoxWidthHeight(40, kHeaderTag);
    // Finds the band by the tag given to it one line earlier; if none is found, the label goes on
    // the header itself.
    QWidget* inner = ui::viewWithTag(header, kHeaderTag);
    auto* name = ui::make<QLabel>(inner ? inner : header);
    // As wide as the band, so that the name stays centred on every phone.
    name->setGeometry(0, 10, header->width(), 20);
    name->setAlignment(Qt::AlignCenter);
    const auto commonName = manager ? manager->commonName() : std::nullopt;
    name->setText(QString::fromStdString(commonName.value_or("")));
    QPalette palette = name->palette();
    palette.setColor(QPalette::WindowText, QXUIUtil::profileColorMain15());
    name->setPalette(palette);
    ui::setTag(name, kNameLabelTag);
    // Lets the label follow the header's width, so the name stays centred after a resize.
    ui::setAutoresizingMask(name, ui::FlexibleWidth);
    return header;
}

// A null navigator needs no test of its own: dynamic_cast turns null into null, and the call falls
// through to the navigation controller.
void push(ui::ViewController& screen, const std::shared_ptr<ui::ViewController>& navigator,
          const std::shared_ptr<ui::ViewController>& next) {
    if (auto* custom = dynamic_cast<QXCustomViewNavigator*>(navigator.get())) {
        custom->pushViewController(next);
    } else if (auto navigation = screen.navigationController()) {
        navigation->pushViewController(next, true);
    }
}

// Takes the same choice as `push`, so the same `navigator` argument reaches the stack that `next`
// was put on.
void pop(ui::ViewController& screen, const std::shared_ptr<ui::ViewController>& navigator) {
    if (auto* custom = dynamic_cast<QXCustomViewNavigator*>(navigator.get())) {
        custom->popViewController();
    } else if (auto navigation = screen.navigationController()) {
        navigation->popViewController(true);
    }
}

void popToRoot(ui::ViewController& screen, const std::shared_ptr<ui::ViewController>& navigator) {
    if (auto* custom = dynamic_cast<QXCustomViewNavigator*>(navigator.get())) {
        custom->popToRootViewController();
    } else if (auto navigation = screen.navigationController()) {
        navigation->popToRootViewController(true);
    }
}

}  // namespace credential
