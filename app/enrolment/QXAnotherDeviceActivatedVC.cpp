/*
 * Tells the person that their profile is now active on another device and lets them enrol again
 * from here. A press on the button removes the local user through resetDevice and only then
 * presents the enrolment through gotoActivation; a refused removal ends in an alert and leaves
 * this screen in place. The view is built by hand in layout, and the names given there to the
 * labels and to the button's action are the ones declareOutlets registers, so the two have to be
 * changed together.
 */
#include "QXAnotherDeviceActivatedVC.h"

#include "Application.h"
#include "Button.h"
#include "QXColors.h"
#include "QXDeviceInfo.h"
#include "QXTypography.h"
#include "QXUIUtil.h"
#include "ResourceNames.h"
#include "SettingsManager.h"
#include "Storyboard.h"
#include "UserManager.h"
#include "View.h"

void QXAnotherDeviceActivatedVC::declareOutlets(ui::Outlets& outlets) {
    ui::ViewController::declareOutlets(outlets);
    outlets.outlet("errorLabel", errorLabel);
    outlets.outlet("actionLabel", actionLabel);
    outlets.action("onResetUserButtonClicked",
                   actionHandler(&QXAnotherDeviceActivatedVC::onResetUserButtonClicked));
}

void QXAnotherDeviceActivatedVC::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    ui::Application::shared().setStatusBarStyle(ui::StatusBarStyle::Default);
    const bool pad = QXDeviceInfo::isIPadUI();
    if (errorLabel)
        errorLabel->setText(
            pad ? QStringLiteral("Beklager, din profil har blitt aktivert på en annen iOS enhet. "
                                 "Roduvov støtter akkurat nå bare en om gangen")
                : QStringLiteral("Beklager, din profil har blitt aktivert på en annen iPhone. "
                                 "Roduvov støtter akkurat nå bare en iPhone om gangen."));
    if (actionLabel)
        actionLabel->setText(
            pad ? QStringLiteral("For å bruke Roduvov må reaktivere enheten")
                : QStringLiteral("For å bruke Roduvov må du reaktivere telefonen"));
}

bool QXAnotherDeviceActivatedVC::resetDevice() {
    // Only the person whose enrolment moved to another device goes, with their fingerprint
    // login: the others of a shared pad are still enrolled here, and keep theirs.
    if (!UserManager::sharedManager()->deleteConcernedUserIfAny()) return false;
    SettingsManager::deleteUserImage();
    return true;
}

void QXAnotherDeviceActivatedVC::onResetUserButtonClicked(QObject*) {
    if (!resetDevice()) {
        // The person stays: an enrolment beside the record kept would leave two. The
        // button is still here to try again.
        QXUIUtil::showAlertWithTitle(std::nullopt, std::string(QXUIUtil::kRemovalFailedText),
                                     ui::Speaker::screen(*this));
        return;
    }
    gotoActivation();
}

void QXAnotherDeviceActivatedVC::gotoActivation() {
    auto storyboard = ui::Storyboard::storyboardWithName(names::storyboard::kActivation);
    // A missing storyboard or initial view controller leaves this null, and then nothing is
    // presented.
    auto activation = storyboard ? storyboard->instantiateInitialViewController() : nullptr;
    if (activation) presentViewController(activation, true);
}

QWidget* QXAnotherDeviceActivatedVC::layout(QXAnotherDeviceActivatedVC&) {
    auto* view = ui::make<QWidget>(nullptr);
    // The frames below are laid out for this width: a label takes 20 + 335 + 20 = 375 and the
    // button 40 + 295 + 40 = 375, so each is centred, and FlexibleWidth lets it stretch with a
    // wider view.
    view->resize(375, 667);
    ui::setBackgroundColor(view, Qt::white);
    // The returned label is not used by the calls below: the controller reaches it by its object
    // name.
    auto text = [view](const char* name, const QRect& frame, const QFont& font) {
        auto* l = ui::makeNamed<QLabel>(view, name, frame);
        l->setWordWrap(true);
        l->setAlignment(Qt::AlignCenter);
        l->setFont(font);
        QPalette palette = l->palette();
        palette.setColor(QPalette::WindowText, QXColors::qxBlueColor());
        l->setPalette(palette);
        ui::setAutoresizingMask(l, ui::FlexibleWidth);
        return l;
    };
    text("errorLabel", QRect(20, 120, 335, 120), QXTypography::qxTitle());
    text("actionLabel", QRect(20, 260, 335, 60), QXTypography::qxBody1());
    auto* reset = ui::makeNamed<ui::Button>(view, "resetButton", QRect(40, 400, 295, 52));
    reset->setTitle("Aktiver på nytt");
    reset->setTitleColor(Qt::white);
    ui::setBackgroundColor(reset, QXColors::qxGreenColor());
    ui::setAutoresizingMask(reset, ui::FlexibleWidth);
    // The action is looked up by this text, which must equal the name registered in
    // declareOutlets.
    ui::connectAction(reset, "onResetUserButtonClicked");
    return view;
}
