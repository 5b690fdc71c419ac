/*
 * Builds the shell's views in code and registers them as scenes that other code asks for by
 * storyboard name and identifier. Each layout function is handed over with its scene and returns a
 * root view whose children carry object names. Those names are the link to the controllers:
 * outlets, the embed segue and named actions are matched by string, so a name changed on one side
 * only breaks the link. Frames are laid out for one fixed canvas, and autoresizing masks adapt
 * them to other sizes.
 */
#include "ShellStoryboards.h"

#include <QLabel>

#include "ActivationStoryboard.h"
#include "ActivityIndicatorView.h"
#include "BarButtonItem.h"
#include "Button.h"
#include "HomeVC.h"
#include "IdMenuVC.h"
#include "ImageView.h"
#include "MenuContainerVC.h"
#include "MessageVC.h"
#include "MessageView.h"
#include "NavigationItem.h"
#include "Nib.h"
#include "PaymentMenuVC.h"
#include "QXAnotherDeviceActivatedVC.h"
#include "QXColors.h"
#include "QXNoConnectionViewController.h"
#include "QXTypography.h"
#include "QXURLOpenerVC.h"
#include "QXWebVC.h"
#include "ResourceNames.h"
#include "StartupVC.h"
#include "Storyboard.h"
#include "UIUtil.h"
#include "View.h"

namespace {

// Segues and navigation scenes refer to a scene by its identifier, so these constants keep the
// registration and the references the same.
constexpr const char* kStartupVC = "StartupVC";
constexpr const char* kHomeVC = "HomeVC";
constexpr const char* kMenuContainerVC = "MenuContainerVC";
constexpr const char* kIdMenuVC = "IdMenuVC";
constexpr const char* kPaymentMenuVC = "PaymentMenuVC";
constexpr const char* kWebVC = "QXWebVC";
constexpr const char* kWebNVC = "QXWebNVC";
constexpr const char* kURLOpenerVC = "QXURLOpenerVC";
// Used by both read-more buttons and by the segue definition; all three must agree for a tap to
// lead anywhere.
constexpr const char* kShowReadMore = "showReadMore";
// The canvas the frames are reckoned from. Integer division applies: the logo's left edge is (375
// - 160) / 2 = 107, which leaves 108 on its right.
constexpr int kShellWidth = 375;
constexpr int kShellHeight = 667;

// The view has no parent because it is the root of a scene; the layouts add their widgets beneath
// it.
QWidget* shellSceneView(const QColor& background) {
    auto* view = ui::make<QWidget>(nullptr);
    view->resize(kShellWidth, kShellHeight);
    ui::setBackgroundColor(view, background);
    return view;
}

QLabel* shellLabel(QWidget* parent, const char* name, const QRect& frame, const QFont& font,
                   const QColor& colour,
                   Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter) {
    auto* label = ui::makeNamed<QLabel>(parent, name, frame);
    label->setFont(font);
    label->setAlignment(alignment);
    // Names come from the server: plain text.
    label->setTextFormat(Qt::PlainText);
    // The palette is copied, changed in one role and set back, so the label's other colours stay.
    // WindowText is the role QLabel draws its text with.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

// The router: the logo, and under it the spinner and the connection text while a request
// runs.
QWidget* startupLayout(StartupVC&) {
    // The brand colour behind the logo, whose letters are white.
    QWidget* view = shellSceneView(QXColors::qxBlueColor());
    auto* logo = ui::makeNamed<ui::ImageView>(view, "logoImage",
                                              QRect((kShellWidth - 160) / 2, 220, 160, 80));
    logo->setImage(ui::Image::named("RoRavLogo"));
    logo->setContentMode(ui::ImageView::ContentMode::ScaleAspectFit);
    ui::setAutoresizingMask(logo, ui::FlexibleLeftMargin | ui::FlexibleRightMargin);
    auto* spinner =
        ui::make<ui::ActivityIndicatorView>(view, ui::ActivityIndicatorView::Style::White);
    // The router's outlet of this name finds the spinner. It was made without a name, unlike the
    // widgets from makeNamed, so it must be given here.
    spinner->setObjectName(QStringLiteral("actIndicatorView"));
    spinner->setGeometry((kShellWidth - 20) / 2, 340, 20, 20);
    // The router only starts and stops the spinner; this setting is what takes it off the screen
    // between requests.
    spinner->setHidesWhenStopped(true);
    ui::setAutoresizingMask(spinner, ui::FlexibleLeftMargin | ui::FlexibleRightMargin);
    auto* connection = shellLabel(view, "labelConnection", QRect(20, 370, kShellWidth - 40, 24),
                                  QXTypography::qxBody1(), Qt::white, Qt::AlignCenter);
    connection->setText(QStringLiteral("Kobler til …"));
    ui::setAutoresizingMask(connection, ui::FlexibleWidth);
    // Hidden until the router's requestStarted() shows it; requestFinished() hides it again.
    ui::setHidden(connection, true);
    return view;
}

// The home screen: the level card behind the person's photo, name and level, the band,
// the read-more buttons, and the menu's container below.
QWidget* homeLayout(HomeVC& screen) {
    QWidget* view = shellSceneView(Qt::white);
    // Made first so that it lies behind the rest: Qt stacks later siblings above earlier ones. Its
    // height of 262 is also where the menu's container begins, so the two numbers must change
    // together.
    auto* card =
        ui::makeNamed<ui::ImageView>(view, "imageViewIdLevel", QRect(0, 0, kShellWidth, 262));
    card->setContentMode(ui::ImageView::ContentMode::ScaleToFill);
    ui::setBackgroundColor(card, QColor(0xe8, 0xf0, 0xf5));
    ui::setAutoresizingMask(card, ui::FlexibleWidth);
    auto* photo = ui::makeNamed<ui::ImageView>(view, "imageViewUser", QRect(24, 84, 72, 72));
    photo->setContentMode(ui::ImageView::ContentMode::ScaleAspectFill);
    // Same frame as the photo and made after it, so the button lies on top and takes the taps. It
    // has no title, hence the accessible name.
    auto* photoButton = ui::makeNamed<ui::Button>(view, "userImageButton", QRect(24, 84, 72, 72));
    photoButton->setAccessibleName(QStringLiteral("Profilbilde"));
    ui::connectAction(photoButton, "didTapOnUserImage");
    // The photo ends at x 96 and y 156, this image at 100 and 160, so it overhangs the photo's
    // lower right corner by 4.
    ui::makeNamed<ui::ImageView>(view, "imageViewCamera", QRect(76, 136, 24, 24));
    // The width is 375 - 136 = 239, which ends the label at 351 and keeps a margin of 24 on the
    // right.
    auto* name = shellLabel(view, "labelUserName", QRect(112, 88, kShellWidth - 136, 30),
                            QXTypography::qxTitle(), UIUtil::qxDarkBlue());
    ui::setAutoresizingMask(name, ui::FlexibleWidth);
    auto* eid = ui::makeNamed<ui::ImageView>(view, "imageViewEid", QRect(112, 124, 28, 28));
    eid->setContentMode(ui::ImageView::ContentMode::ScaleAspectFit);
    shellLabel(view, "labelIdLevel", QRect(148, 124, 120, 28), QXTypography::qxHeadline(),
               UIUtil::qxDarkBlue());
    auto* mark = ui::makeNamed<ui::ImageView>(view, "imageViewAcceptanceMark",
                                              QRect(kShellWidth - 64, 120, 40, 40));
    mark->setContentMode(ui::ImageView::ContentMode::ScaleAspectFit);
    ui::setAutoresizingMask(mark, ui::FlexibleLeftMargin);
    // The band is 375 - 48 = 327 wide. Its children are placed in its own coordinates and lie over
    // one another: the grey track, then the three-quarter part, then the full one.
    auto* band =
        ui::makeNamed<QWidget>(view, "viewProgressContainer", QRect(24, 180, kShellWidth - 48, 8));
    ui::setAutoresizingMask(band, ui::FlexibleWidth);
    auto* track = ui::makeNamed<QWidget>(band, "viewProgressBase", QRect(0, 0, band->width(), 8));
    ui::setBackgroundColor(track, QColor(0xd7, 0xd7, 0xd7));
    ui::setAutoresizingMask(track, ui::FlexibleWidth);
    // Multiplied before dividing: 327 * 3 / 4 gives 245, while 3 / 4 taken first would be 0 in
    // integers.
    ui::makeNamed<QWidget>(band, "viewProgressTop3", QRect(0, 0, band->width() * 3 / 4, 8));
    auto* four = ui::makeNamed<QWidget>(band, "viewProgressTop4", QRect(0, 0, band->width(), 8));
    ui::setAutoresizingMask(four, ui::FlexibleWidth);
    auto* readMore = ui::makeNamed<ui::Button>(view, "btReadMore", QRect(24, 204, 240, 36));
    readMore->setTitle("Les mer om Dazodoz ID");
    readMore->setTitleColor(QXColors::qxBlueColor());
    readMore->setTitleFont(QXTypography::qxBody1());
    readMore->setContentHorizontalAlignment(Qt::AlignLeft);
    ui::connectSegue(readMore, kShowReadMore);
    auto* arrow =
        ui::makeNamed<ui::Button>(view, "btRightArrow", QRect(kShellWidth - 60, 204, 36, 36));
    arrow->setTitle("›");
    arrow->setTitleColor(QXColors::qxBlueColor());
    arrow->setTitleFont(QXTypography::qxTitle());
    // The title is only a glyph, so a screen reader needs words for it.
    arrow->setAccessibleName(QStringLiteral("Les mer"));
    ui::setAutoresizingMask(arrow, ui::FlexibleLeftMargin);
    ui::connectSegue(arrow, kShowReadMore);
    // The embed segue finds this widget by its name and places the menu container in it. It fills
    // what the card leaves: 667 - 262 = 405 high.
    auto* container = ui::makeNamed<QWidget>(view, "containerView",
                                             QRect(0, 262, kShellWidth, kShellHeight - 262));
    ui::setAutoresizingMask(container, ui::FlexibleWidth | ui::FlexibleHeight);
    // This button sits in the navigation bar, not in the view, which is why this layout needs its
    // screen.
    auto assignment = std::make_shared<ui::BarButtonItem>("Hent oppdrag");
    assignment->setObjectName(QStringLiteral("btGetAssignment"));
    ui::connectAction(assignment.get(), "didPressGetAssignment");
    screen.navigationItem().setLeftBarButtonItem(assignment);
    return view;
}

// Sized like the home's containerView, 375 by 405, and left empty: the menus are reached through
// the container's two segues, defined below.
QWidget* menuContainerLayout(MenuContainerVC&) {
    auto* view = ui::make<QWidget>(nullptr);
    view->resize(kShellWidth, kShellHeight - 262);
    ui::setBackgroundColor(view, Qt::white);
    return view;
}

}  // namespace

// The service screens get no initial scene, so they can only be asked for by identifier.
void defineShellStoryboards() {
    MessageView::registerNibs();
    MessageVC::registerNibs();
    IdMenuVC::registerNibs();
    // The initial scene is the router inside a navigation controller, not the bare router: it
    // presents the identification and the picker through that controller, and without one does
    // neither.
    ui::Storyboard::define(names::storyboard::kStartup)
        ->scene<StartupVC>(kStartupVC, startupLayout)
        .navigationScene(names::scene::kStartupNVC, kStartupVC)
        .setInitialScene(names::scene::kStartupNVC);
    // The router asks for the navigation scene and expects HomeVC on top of it. From there the
    // home embeds the menu container, which leads to the identity or the payment menu. The web
    // view is presented modally in a navigation controller of its own, while the read-more screen
    // is pushed on the home's.
    ui::Storyboard::define(names::storyboard::kHome)
        ->scene<HomeVC>(kHomeVC, homeLayout)
        .navigationScene(names::scene::kHomeNVC, kHomeVC)
        .scene<MenuContainerVC>(kMenuContainerVC, menuContainerLayout)
        .scene<IdMenuVC>(kIdMenuVC)
        .scene<PaymentMenuVC>(kPaymentMenuVC)
        .scene<QXWebVC>(kWebVC)
        .navigationScene(kWebNVC, kWebVC)
        .scene<QXURLOpenerVC>(kURLOpenerVC)
        .segue(kHomeVC, ui::SegueDefinition::embed(names::segue::kEmbeddedSegue, kMenuContainerVC,
                                                   "containerView"))
        .segue(kHomeVC, ui::SegueDefinition::modal(names::segue::kShowWebview, kWebNVC))
        .segue(kHomeVC, ui::SegueDefinition::push(kShowReadMore, kURLOpenerVC))
        .segue(kMenuContainerVC, ui::SegueDefinition::empty(MenuContainerVC::kIdMenu, kIdMenuVC))
        .segue(kMenuContainerVC,
               ui::SegueDefinition::empty(MenuContainerVC::kPaymentMenu, kPaymentMenuVC))
        .setInitialScene(names::scene::kHomeNVC);
    // The service screens shown over whatever is on the screen.
    ui::Storyboard::define(names::storyboard::kServiceScreens)
        ->scene<QXNoConnectionViewController>(names::scene::kNoConnectionViewController,
                                              &QXNoConnectionViewController::layout)
        .scene<QXAnotherDeviceActivatedVC>(names::scene::kAnotherDeviceActivatedVC,
                                           &QXAnotherDeviceActivatedVC::layout);
    // The login and enrolment routes look this storyboard up by name and show nothing if it is not
    // found.
    defineActivationStoryboard();
}
