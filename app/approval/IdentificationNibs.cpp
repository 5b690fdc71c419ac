/*
 * Builds the widget trees of the identification screens in code and registers each builder under a
 * nib name, so that loading that name yields the tree. A builder returns one parentless top-level
 * widget whose children carry object names and action selectors; the screens ask for the same
 * strings in declareOutlets, so a rename must be made on both sides. Labels whose text varies are
 * built empty for the screen to fill. Registration must come before a screen loads its nib.
 */
#include "IdentificationNibs.h"

#include <QLabel>

#include "ActivityIndicatorView.h"
#include "Button.h"
#include "Image.h"
#include "ImageView.h"
#include "MessageView.h"
#include "NavigationBar.h"
#include "NavigationItem.h"
#include "Nib.h"
#include "ProfileImageView.h"
#include "QXColors.h"
#include "QXPasscodeField.h"
#include "QXTypography.h"
#include "ResourceNames.h"
#include "View.h"

// Laid out in points of the phone (375 x 667). The identification screens sit under a
// transparent navigation bar, so their content starts below it; the keyboard with the
// confirm button on top of it takes the lower part of the screen, and the content is laid
// out to stay above it on every phone.
namespace {

constexpr int kNibWidth = 375;
constexpr int kNibHeight = 667;
constexpr int kBarBottom = 64;

// Changes a copy of the view's palette and sets it back, so its other colours stay as they were. A
// QLabel draws its text with WindowText; ButtonText is the role buttons use.
void setTextColour(QWidget* view, const QColor& colour) {
    QPalette palette = view->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::ButtonText, colour);
    view->setPalette(palette);
}

// The flexible width keeps the side margins when the parent widens: a frame at x 20 and 335 wide
// leaves 20 points on either side of 375. A caller that needs a fixed width sets the mask again
// afterwards, as otpShowNib does for the code.
QLabel* nibLabel(QWidget* parent, const char* name, const QRect& frame, const QString& text,
                 const QFont& font, const QColor& colour) {
    auto* label = ui::makeNamed<QLabel>(parent, name, frame, text);
    label->setFont(font);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    setTextColour(label, colour);
    ui::setAutoresizingMask(label, ui::FlexibleWidth);
    return label;
}

// Sets neither a corner radius nor an autoresizing mask: the screen rounds the button after
// loading, and a builder whose button must stretch sets the mask itself.
ui::Button* roundButton(QWidget* parent, const char* name, const QRect& frame,
                        const std::string& title, const QColor& background,
                        const QColor& titleColour) {
    auto* button = ui::makeNamed<ui::Button>(parent, name, frame);
    button->setTitle(title);
    button->setTitleColor(titleColour);
    button->setTitleFont(QXTypography::qxButtonActive());
    ui::setBackgroundColor(button, background);
    return button;
}

QWidget* screenRoot() {
    auto* root = ui::make<QWidget>(nullptr);
    root->resize(kNibWidth, kNibHeight);
    ui::setBackgroundColor(root, Qt::white);
    return root;
}

// A bar of the screen's own at the top, for the one-time-code screens, which are presented
// without a navigation controller.
ui::NavigationBar* ownBar(QWidget* root, const std::string& title) {
    auto* bar = ui::makeNamed<ui::NavigationBar>(
        root, "navigationBar", QRect(0, 20, kNibWidth, ui::NavigationBar::kHeight));
    auto item = std::make_shared<ui::NavigationItem>();
    item->setTitle(title);
    bar->setItems({item});
    ui::setAutoresizingMask(bar, ui::FlexibleWidth);
    return bar;
}

// Frames inside the container count from its top, 64 points down the screen. The stack runs from
// the picture at 12 to the fingerprint button's end at 240 + 48 = 288, which is 352 on the screen
// and leaves 315 of the 667 points for the keyboard and confirm bar.
std::vector<QObject*> identificationNib() {
    QWidget* root = screenRoot();
    auto* container = ui::makeNamed<QWidget>(
        root, "containerView", QRect(0, kBarBottom, kNibWidth, kNibHeight - kBarBottom));
    ui::setAutoresizingMask(container, ui::FlexibleWidth | ui::FlexibleHeight);
    auto* profile = ui::make<ProfileImageView>(container, QRect(155, 12, 64, 64));
    profile->setObjectName(QStringLiteral("profileImageView"));
    ui::setAutoresizingMask(profile, ui::FlexibleLeftMargin | ui::FlexibleRightMargin);
    nibLabel(container, "pinTitleLabel", QRect(20, 88, 335, 24),
             QStringLiteral("Bekreft med PIN-kode"), QXTypography::qxSubheading(),
             QXColors::qxBlueColor());
    auto* pinContainer =
        ui::makeNamed<QWidget>(container, "pinContainerView", QRect(87, 118, 200, 60));
    ui::setAutoresizingMask(pinContainer, ui::FlexibleLeftMargin | ui::FlexibleRightMargin);
    auto* field =
        ui::makeNamed<QXPasscodeField>(pinContainer, "passcodeField", QRect(0, 0, 200, 60));
    (void)field;
    auto* indicator =
        ui::make<ui::ActivityIndicatorView>(container, ui::ActivityIndicatorView::Style::Gray);
    indicator->setObjectName(QStringLiteral("activityIndicator"));
    indicator->setHidesWhenStopped(true);
    indicator->setGeometry(300, 129, 37, 37);
    // With just the left margin flexible, the indicator stays 375 - 337 = 38 points from the right
    // edge on a wider phone.
    ui::setAutoresizingMask(indicator, ui::FlexibleLeftMargin);
    auto* error = nibLabel(container, "errorMessageLabel", QRect(20, 186, 335, 48), QString(),
                           QXTypography::qxBody1(), QXColors::qxRedColor());
    // Hidden by alpha, the empty label keeps its place, so nothing below it moves when an error
    // appears.
    ui::setAlpha(error, 0);
    auto* touch = ui::makeNamed<ui::Button>(container, "btTouchId", QRect(163, 240, 48, 48));
    // The bundle's fingerprint, drawn 40 points wide inside the 48-point button.
    const ui::Image fingerprint = ui::Image::named("FingerprintBlack");
    // The scale follows from the bitmap's own width: 120 pixels give 120 / 40.0 = 3.0, hence 40
    // points. A null image is skipped and the button stays without a picture.
    if (!fingerprint.isNull())
        touch->setImage(ui::Image(fingerprint.pixels(), fingerprint.pixels().width() / 40.0));
    ui::setAutoresizingMask(touch, ui::FlexibleLeftMargin | ui::FlexibleRightMargin);
    ui::connectAction(touch, "didPressTouchIdButton:");
    return {root};
}

// No action is connected here, because the bar serves whichever screen loads it: that screen adds
// its own target to "actionButton", as IdentificationOTPEnterVC does. The button fills the bar and
// stretches with it both ways.
std::vector<QObject*> buttonAcceptNib() {
    auto* bar = ui::make<QWidget>(nullptr);
    bar->setObjectName(QStringLiteral("buttonAcceptView"));
    bar->resize(kNibWidth, 56);
    ui::setBackgroundColor(bar, Qt::white);
    auto* button = roundButton(bar, "actionButton", QRect(0, 0, kNibWidth, 56), "Bekreft",
                               QXColors::qxGreenColor(), Qt::white);
    ui::setAutoresizingMask(button, ui::FlexibleWidth | ui::FlexibleHeight);
    return {bar};
}

std::vector<QObject*> otpShowNib() {
    QWidget* root = screenRoot();
    ownBar(root, "Kontrollkode");
    auto* profile = ui::make<ProfileImageView>(root, QRect(147, 96, 80, 80));
    profile->setObjectName(QStringLiteral("profileImageView"));
    ui::setAutoresizingMask(profile, ui::FlexibleLeftMargin | ui::FlexibleRightMargin);
    nibLabel(root, "labelName", QRect(20, 188, 335, 28), QString(), QXTypography::qxTitle(),
             QXColors::qxDarkBlueColor());
    nibLabel(root, "labelHint", QRect(20, 232, 335, 48),
             QStringLiteral("Kontroller at koden er den samme som vises hos butikken."),
             QXTypography::qxBody1(), QXColors::qx333Color());
    auto* code = nibLabel(root, "labelOTP", QRect(117, 296, 140, 64), QString(),
                          QXTypography::qxDisplay1(), QXColors::qxBlueColor());
    // Replaces the flexible width from nibLabel, so that the border the screen draws around the
    // code stays 140 points wide and centred.
    ui::setAutoresizingMask(code, ui::FlexibleLeftMargin | ui::FlexibleRightMargin);
    auto* buttons = ui::makeNamed<QWidget>(root, "buttonView", QRect(0, 520, kNibWidth, 120));
    // The flexible top margin ties the buttons to the bottom: 667 - 640 = 27 points stay free
    // below them on a taller phone.
    ui::setAutoresizingMask(buttons, ui::FlexibleWidth | ui::FlexibleTopMargin);
    ui::setBackgroundColor(buttons, Qt::white);
    // The two buttons inside meet without a gap and fill the container: 247 + 48 = 295. Changing
    // one width means changing the other.
    auto* accept =
        ui::makeNamed<QWidget>(buttons, "acceptButtonsContainerView", QRect(40, 0, 295, 48));
    ui::setBackgroundColor(accept, QXColors::qxGreenColor());
    // The container draws the green; its buttons are see-through, so that its rounding shows.
    auto* acceptButton = roundButton(accept, "acceptButton", QRect(0, 0, 247, 48), "Godta",
                                     Qt::transparent, Qt::white);
    ui::connectAction(acceptButton, "didPressAcceptButton:");
    auto* arrow = roundButton(accept, "arrowButton", QRect(247, 0, 48, 48), "\u2192",
                              Qt::transparent, Qt::white);
    ui::connectAction(arrow, "didPressArrowButton:");
    auto* cancel = roundButton(buttons, "buttonCancel", QRect(40, 64, 295, 48), "Avbryt", Qt::white,
                               QXColors::qxDarkGrayColor());
    ui::connectAction(cancel, "didPressCancelButton:");
    return {root};
}

// The content ends with the cancel button at 284 + 44 = 328, which leaves 339 points below it for
// the number pad and the confirm bar riding on it.
std::vector<QObject*> otpEnterNib() {
    QWidget* root = screenRoot();
    ownBar(root, "Kontrollkode");
    auto* profile = ui::make<ProfileImageView>(root, QRect(155, 76, 64, 64));
    profile->setObjectName(QStringLiteral("profileImageView"));
    ui::setAutoresizingMask(profile, ui::FlexibleLeftMargin | ui::FlexibleRightMargin);
    nibLabel(root, "labelHint", QRect(20, 150, 335, 48),
             QStringLiteral("Tast inn koden som vises hos butikken."), QXTypography::qxBody1(),
             QXColors::qx333Color());
    auto* pin = ui::makeNamed<QWidget>(root, "pinContainerView", QRect(97, 206, 180, 60));
    ui::setAutoresizingMask(pin, ui::FlexibleLeftMargin | ui::FlexibleRightMargin);
    auto* field = ui::makeNamed<QXPasscodeField>(pin, "passcodeField", QRect(0, 0, 180, 60));
    // Must agree with IdentificationOTPEnterVC::kCodeLength: with a lower limit here the typed
    // code would never count as complete and the confirm button would stay disabled.
    field->setMaximumLength(3);
    auto* cancel = roundButton(root, "buttonCancel", QRect(40, 284, 295, 44), "Avbryt", Qt::white,
                               QXColors::qxDarkGrayColor());
    ui::setAutoresizingMask(cancel, ui::FlexibleWidth);
    ui::connectAction(cancel, "didPressCancelButton:");
    return {root};
}

// The tree starts out showing success, with the tick and its text already in place; just the name
// is left empty.
std::vector<QObject*> idSuccessNib() {
    QWidget* root = screenRoot();
    auto* profile = ui::make<ProfileImageView>(root, QRect(137, 96, 100, 100));
    profile->setObjectName(QStringLiteral("profileImageView"));
    ui::setAutoresizingMask(profile, ui::FlexibleLeftMargin | ui::FlexibleRightMargin);
    nibLabel(root, "nameLabel", QRect(20, 208, 335, 30), QString(), QXTypography::qxTitle(),
             QXColors::qxDarkBlueColor());
    auto* status = ui::makeNamed<ui::ImageView>(root, "statusImageView", QRect(155, 290, 64, 64),
                                                ui::Image::named("ic_check"));
    ui::setAutoresizingMask(status, ui::FlexibleLeftMargin | ui::FlexibleRightMargin);
    nibLabel(root, "statusLabel", QRect(20, 370, 335, 56),
             QStringLiteral("Identifisering fullført"), QXTypography::qxHeadline(),
             QXColors::qxBlueColor());
    auto* close = roundButton(root, "btClose", QRect(40, 560, 295, 48), "Lukk",
                              QXColors::qxBlueColor(), Qt::white);
    // The width follows the screen, and the flexible top margin keeps the button 667 - 608 = 59
    // points above the bottom.
    ui::setAutoresizingMask(close, ui::FlexibleWidth | ui::FlexibleTopMargin);
    ui::connectAction(close, "didPressCloseButton:");
    return {root};
}

std::vector<QObject*> approvalBusyViewNib() {
    auto* busy = ui::make<QWidget>(nullptr);
    busy->setObjectName(QStringLiteral("busyView"));
    busy->resize(kNibWidth, kNibHeight);
    // An alpha of 200 out of 255 is about 78 percent, so what lies behind the busy view still
    // shows through faintly.
    ui::setBackgroundColor(busy, QColor(255, 255, 255, 200));
    auto* indicator =
        ui::make<ui::ActivityIndicatorView>(busy, ui::ActivityIndicatorView::Style::Gray);
    indicator->setObjectName(QStringLiteral("busyIndicator"));
    // Integer division puts the indicator at x (375 - 37) / 2 = 169 and y 315; four flexible
    // margins then keep it centred as the view is resized.
    indicator->setGeometry((kNibWidth - 37) / 2, (kNibHeight - 37) / 2, 37, 37);
    ui::setAutoresizingMask(indicator, ui::FlexibleLeftMargin | ui::FlexibleRightMargin |
                                           ui::FlexibleTopMargin | ui::FlexibleBottomMargin);
    indicator->startAnimating();
    return {busy};
}

}  // namespace

// A name that is already registered keeps its builder, so the call can be repeated, as the
// control-code screens do in their constructors. The left banner's nib stands for the whole banner
// set: if it exists, MessageView::registerNibs is not called.
void registerIdentificationNibs() {
    namespace nib = names::nib;
    const std::pair<const char*, ui::Nib::Builder> nibs[] = {
        {nib::kIdentification, identificationNib}, {nib::kButtonAccept, buttonAcceptNib},
        {nib::kIdentificationOTPShow, otpShowNib}, {nib::kIdentificationOTPEnter, otpEnterNib},
        {nib::kIdSuccessVC, idSuccessNib},         {nib::kBusyView, approvalBusyViewNib},
    };
    for (const auto& [name, builder] : nibs) {
        if (!ui::Nib::exists(name)) ui::Nib::registerNib(name, builder);
    }
    // The screens' message banner.
    if (!ui::Nib::exists(names::nib::kMessageViewLeft)) MessageView::registerNibs();
}

// Takes the first top-level object that is a widget and passes over others. The button is looked
// up separately, so a bar can come back with a null button; callers test the two pointers one by
// one.
AcceptBar loadAcceptBar(ui::NibOwner* owner) {
    for (QObject* object : ui::Nib::loadNibNamed(names::nib::kButtonAccept, owner)) {
        auto* bar = qobject_cast<QWidget*>(object);
        if (!bar) continue;
        return {bar, bar->findChild<ui::Button*>(QStringLiteral("actionButton"))};
    }
    return {};
}
