/*
 * Builds the pad's main screen: a bar and a header on top, a menu of tiles, and a panel that
 * slides in to hold one screen at a time. The tiles and their screens come from a weakly held data
 * source; a press asks it for a screen, slides that in and remembers the tile. Screens inside the
 * panel push and pop through a weak link to the shell, and these moves use the same slide. Each
 * slide turns tile presses off, and they come back when it ends, or when the request queue empties
 * if requests were still unfinished. The frames for both orientations are worked out when the view
 * is loaded, so a later turn only moves views that exist.
 */
#include "QXiPadNavigationController.h"

#include <QFontMetrics>
#include <QLabel>
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "Animator.h"
#include "Application.h"
#include "Font.h"
#include "ImageView.h"
#include "Keyboard.h"
#include "NavigationController.h"
#include "QXSDazodozSecureManager.h"
#include "QXSRequest.h"
#include "QXUIUtil.h"
#include "QXUnblockViewController.h"
#include "QXiPadBackgroundView.h"
#include "QXiPadContainerView.h"
#include "QXiPadMenuButton.h"
#include "RequestInstance.h"
#include "ResourceNames.h"
#include "ScrollView.h"
#include "Storyboard.h"
#include "VAZLogger.h"
#include "Window.h"
#include "catalogue/AccountMessages.h"

namespace {

// Width over height of a tile's picture. The caps in layoutMenuForOrientation, 138 wide upright
// and 104 tall turned, are the same pair, so a tile at either cap measures 138 by 104.
constexpr double kTileRatio = 138.0 / 104.0;
constexpr const char* kShellBoldFont = "HelveticaNeue-Bold";

// The newest shell, by address: its weak reference answers none once it is gone.
const QXiPadNavigationController*& newestShellAddress() {
    // A plain address keeps nothing alive, so the destructor must clear it; otherwise
    // sharedController would follow it into a destroyed shell.
    static const QXiPadNavigationController* address = nullptr;
    return address;
}

// A slide ended while requests were still queued; shared by every shell.
bool waitingFlag = false;

// Screens in the panel push and pop through this link; it holds the shell weakly so a
// screen that outlives its shell keeps nothing alive.
class PadNavigatorLink : public ui::ViewController, public QXCustomViewNavigator {
  public:
    explicit PadNavigatorLink(std::weak_ptr<QXiPadNavigationController> shell)
        : shell_(std::move(shell)) {}
    // Answers with the shell's class name and not the link's own, so code that goes by className
    // sees the link as the shell.
    std::string className() const override { return "QXiPadNavigationController"; }
    void pushViewController(const std::shared_ptr<ui::ViewController>& screen) override {
        // The lock holds the shell for the length of the call. Once the shell is gone, this and
        // the two pops below do nothing.
        if (auto shell = shell_.lock()) shell->pushViewController(screen);
    }
    void popViewController() override {
        if (auto shell = shell_.lock()) shell->popViewController();
    }
    void popToRootViewController() override {
        if (auto shell = shell_.lock()) shell->popToRootViewController();
    }

  private:
    std::weak_ptr<QXiPadNavigationController> shell_;
};

// The request queue holds its empty-queue delegate strongly; this one holds the shell
// weakly.
class PadQueueWatcher : public QXSRequestQueueEmptyDelegate {
  public:
    explicit PadQueueWatcher(std::weak_ptr<QXiPadNavigationController> shell)
        : shell_(std::move(shell)) {}
    void requestQueueEmpty() override {
        if (auto shell = shell_.lock()) shell->requestQueueEmpty();
    }

  private:
    std::weak_ptr<QXiPadNavigationController> shell_;
};

// Every value other than the two landscape ones counts as upright, so callers have just two cases
// to lay out.
bool landscape(ui::InterfaceOrientation orientation) {
    return orientation == ui::InterfaceOrientation::LandscapeLeft ||
           orientation == ui::InterfaceOrientation::LandscapeRight;
}

ui::InterfaceOrientation windowOrientation() {
    // The shell may be laid out or asked for its orientation before there is a window; upright is
    // the answer then.
    if (!ui::Application::shared().hasWindow()) return ui::InterfaceOrientation::Portrait;
    return ui::Application::shared().window().interfaceOrientation();
}

}  // namespace

// Stretches the picture to the size the view has at this moment, without keeping its proportions.
// A later resize does not scale it again, so call this once the view has its size. A null view or
// an unknown picture leaves the background as it was.
void showPadPicture(QWidget* view, const std::string& name) {
    const ui::Image picture = ui::Image::named(name);
    if (!view || picture.isNull()) return;
    ui::setBackgroundBrush(view, QBrush(picture.pixels().scaled(view->size(), Qt::IgnoreAspectRatio,
                                                                Qt::SmoothTransformation)));
}

// No shared pointer owns the shell yet while this runs, so nothing here may call shared_from_this.
// That is why the navigator link and the button handlers are made later.
QXiPadNavigationController::QXiPadNavigationController(
    std::shared_ptr<QXSDazodozSecureManager> manager) {
    setSecureManager(std::move(manager));
    newestShellAddress() = this;
    // Height of the strip the bar leaves free for the status bar. The bar, the header and the
    // panel frames all add it, so it has to be set before the view is loaded.
    statusHeight7_ = QXUIUtil::isAfterIOS7() ? 20 : 0;
}

QXiPadNavigationController::~QXiPadNavigationController() {
    // A newer shell may have registered in the meantime. If shell A is made, then B, then A goes,
    // the address is B's and must stay.
    if (newestShellAddress() == this) newestShellAddress() = nullptr;
    NotificationCenter& center = NotificationCenter::defaultCenter();
    // The notification centre would otherwise keep handlers for a shell that is gone. The tokens
    // are empty if the view was never loaded.
    if (keysShowObserver_) center.removeObserver(keysShowObserver_);
    if (keysHideObserver_) center.removeObserver(keysHideObserver_);
}

std::shared_ptr<QXiPadNavigationController> QXiPadNavigationController::sharedController() {
    // The newest shell registers its address when it is made; its weak reference can be
    // taken only once it is owned, which is by the time anyone asks.
    if (const auto* address = newestShellAddress()) {
        // The weak reference gives a pointer to a const base class, hence the two casts. A shell
        // that no shared pointer owns, or whose last owner has just let go, locks to null and the
        // answer is null.
        auto shell = std::const_pointer_cast<QXiPadNavigationController>(
            std::static_pointer_cast<const QXiPadNavigationController>(
                address->weak_from_this().lock()));
        if (shell) return shell;
    }
    return nullptr;
}

std::shared_ptr<ui::ViewController> QXiPadNavigationController::customNavigator() {
    // Made on the first request and reused, so that every screen gets the same link. It needs
    // shared_from_this, so the shell must already be owned by a shared pointer.
    if (!navigatorLink_) {
        navigatorLink_ = std::make_shared<PadNavigatorLink>(
            std::static_pointer_cast<QXiPadNavigationController>(shared_from_this()));
    }
    return navigatorLink_;
}

bool QXiPadNavigationController::waitingForQueue() {
    return waitingFlag;
}

// The screen less the status bar's strip, which is cut off the top. For a 768 by 1024 screen and a
// 20-point strip the upright answer is x 0, y 20, 768 wide and 1004 tall.
QRect QXiPadNavigationController::applicationFrame(ui::InterfaceOrientation orientation) {
    const QSize screen = ui::DeviceScreen::current().size(orientation);
    const int status = ui::DeviceScreen::kStatusBarHeight;
    return QRect(0, status, screen.width(), screen.height() - status);
}

// --- View ---------------------------------------------------------------------------------

void QXiPadNavigationController::loadView() {
    const QRect frame = applicationFrame(windowOrientation());
    auto* view = ui::make<QXiPadBackgroundView>(nullptr);
    // The whole screen: the status bar's strip lies over the top of the bar.
    view->setGeometry(0, 0, frame.width(), frame.height() + frame.y());
    // The view is handed over as an argument because the controller does not have it until the
    // next line; the layout code must use the argument and not ask for view().
    doLoadView(view);
    setView(view);
}

// Only one of the two layouts runs, for the orientation at load time. Each builds the bar, the
// header and the panel; later turns move these same views and do not come back here.
void QXiPadNavigationController::doLoadView(QWidget* view) {
    const auto orientation = windowOrientation();
    QXUIUtil::setGlobalInterfaceOrientation(orientation);
    ui::setBackgroundColor(view, Qt::white);
    if (landscape(orientation)) {
        layoutInLandscape(view);
    } else {
        layoutInPortrait(view);
    }
    // updateButtons and fitMenuAboveKeys return early while this is unset, so the tiles go up only
    // on an updateButtons call made after the view is loaded.
    qxRootView_ = view;
}

void QXiPadNavigationController::viewDidLoad() {
    QXBaseViewController::viewDidLoad();
    QXUIUtil::setGlobalInterfaceOrientation(windowOrientation());
    // The keys of a form in the panel stand over the lower tiles of the turned menu.
    const std::weak_ptr<ViewController> weak = weak_from_this();
    // The notification centre holds this handler for as long as it is registered. A strong pointer
    // in it would keep the shell from reaching its destructor, which is where the observers are
    // removed.
    const auto refit = [weak](const Notification&) {
        if (auto self = std::static_pointer_cast<QXiPadNavigationController>(weak.lock()))
            self->fitMenuAboveKeys();
    };
    NotificationCenter& center = NotificationCenter::defaultCenter();
    // The token doubles as a mark that the observer is registered, so a second load does not add
    // it again.
    if (!keysShowObserver_)
        keysShowObserver_ = center.addObserver(ui::Keyboard::kWillShowNotification, refit);
    if (!keysHideObserver_)
        keysHideObserver_ = center.addObserver(ui::Keyboard::kWillHideNotification, refit);
}

void QXiPadNavigationController::setBackgroundImageFor(ui::InterfaceOrientation orientation) {
    // Before the view is laid out the root is null, the cast gives null and nothing happens.
    if (auto* background = dynamic_cast<QXiPadBackgroundView*>(qxRootView_.data())) {
        background->setContentsImage(ui::Image::named(landscape(orientation)
                                                          ? "background-landscape-ipad.png"
                                                          : "background-portrait-ipad.png"));
    }
}

void QXiPadNavigationController::layoutInPortrait(QWidget* view) {
    const int aw = applicationFrame(ui::InterfaceOrientation::Portrait).width();
    if (auto* background = dynamic_cast<QXiPadBackgroundView*>(view))
        background->setContentsImage(ui::Image::named("background-portrait-ipad.png"));

    // The bar comes first because createBar sets shadowHeight_, which the header's position on the
    // next lines needs.
    QWidget* bar = createBar(view->width());
    ui::addSubview(view, bar);
    // With a 20-point status strip and the 13-point shadow this is 20 + 60 - 13 + 5 = 72. The
    // header is 62 tall, so the menu's area starts at 134.
    const int headerY = static_cast<int>(statusHeight7_ + 60) - static_cast<int>(shadowHeight_) + 5;
    header_ = createHeader(aw, headerY);
    ui::addSubview(view, header_);
    // The bar reaches a little below the header's top edge, so it has to lie above the header for
    // its shadow to fall on it.
    ui::bringSubviewToFront(bar);
    menuTopY_ = headerY + header_->height();

    // Reads menuTopY_, so it must come after the header is placed, and before the container, which
    // is made at one of the frames it fills in.
    layoutPanelFrames();
    containerFrame_ = containerFramePortrait_;

    // The container starts just below the screen and stays there until the first tile is shown;
    // displayViewControllerOnEmpty slides it up.
    container_ = ui::make<QXiPadContainerView>(nullptr, containerFramePortraitHidden_);
    ui::addSubview(view, container_);
    detailFrame_ = detailFramePortrait_;
}

void QXiPadNavigationController::layoutInLandscape(QWidget* view) {
    const QRect app = applicationFrame(ui::InterfaceOrientation::LandscapeLeft);
    // The long side.
    const int w = std::max(app.width(), app.height());
    if (auto* background = dynamic_cast<QXiPadBackgroundView*>(view))
        background->setContentsImage(ui::Image::named("background-landscape-ipad.png"));

    QWidget* bar = createBar(w);
    ui::addSubview(view, bar);
    const int headerY = static_cast<int>(statusHeight7_ + 60) - static_cast<int>(shadowHeight_) + 5;
    header_ = createHeader(w, headerY);
    ui::addSubview(view, header_);
    menuTopY_ = headerY + header_->height();
    ui::bringSubviewToFront(bar);

    layoutPanelFrames();
    containerFrame_ = containerFrameLandscape_;

    // Here the hidden place is to the right of the screen, so the panel comes in sideways and not
    // from below.
    container_ = ui::make<QXiPadContainerView>(nullptr, containerFrameLandscapeHidden_);
    ui::addSubview(view, container_);
    container_->setOrientation(static_cast<std::int64_t>(windowOrientation()));
    detailFrame_ = detailFrameLandscape_;
}

void QXiPadNavigationController::layoutPanelFrames() {
    // The same frames whichever orientation the shell was laid out in: a shell turned after
    // it was laid out fills the screen as one laid out after the turn, its panel's screen as
    // wide as the panel in landscape (not the portrait width, which left a wide strip on the
    // right) and no taller than the screen in portrait.
    const QRect app = applicationFrame(ui::InterfaceOrientation::Portrait);
    const int aw = app.width();
    const int ah = app.height();
    const int s = ui::DeviceScreen::kStatusBarHeight;
    const int status = static_cast<int>(statusHeight7_);
    const int top = static_cast<int>(menuTopY_);
    // Upright, the menu takes 120 points below the header and the panel the rest. With a 768 by
    // 1024 screen, 20-point strips and a menu top of 134, the panel starts at y 254 and is 20 +
    // 1004 - 254 = 770 tall, ending at 1024.
    containerFramePortrait_ = QRect(0, top + 120, aw, status + ah - (top + 120));
    // Same size and same x as the shown frame, only lower, so the slide in is a straight move
    // upwards with no resizing.
    containerFramePortraitHidden_ = QRect(QPoint(0, ah + status), containerFramePortrait_.size());
    // The pad's long side: the upright pad may be laid out shorter on a short desktop, the
    // turned one keeps it.
    const int longSide = ui::DeviceScreen::current().portraitSize.height();
    // Turned, the menu is a column 140 points wide on the left. With the same numbers the panel is
    // 1024 - 140 = 884 wide and 20 + 748 - 134 = 634 tall, ending at 768, the short side of the
    // screen.
    containerFrameLandscape_ = QRect(140, top, longSide - 140, status + (aw - s) - top);
    // Just right of the screen in landscape, whose width is the pad's long side.
    containerFrameLandscapeHidden_ = QRect(QPoint(longSide, top), containerFrameLandscape_.size());
    const int margin = static_cast<int>(QXiPadContainerLayer::kTopMargin);
    // Detail frames are inside the container, not on the screen. The margin lies on the side that
    // faces the menu: the top when upright, the left when turned.
    detailFramePortrait_ = QRect(0, margin + 2, containerFramePortrait_.width(),
                                 containerFramePortrait_.height() - (margin + 2));
    detailFrameLandscape_ = QRect(margin, 0, containerFrameLandscape_.width() - margin,
                                  containerFrameLandscape_.height());
}

// Besides building the bar, this sets shadowHeight_ and makes the logout and back buttons, so the
// code that uses those has to run after it. The caller adds the returned bar to the view.
QWidget* QXiPadNavigationController::createBar(int width) {
    ui::Image image = ui::Image::named("navbar-ipad.png");
    shadowHeight_ = 13;
    // The picture is made taller by the status strip, so the bar's colour also fills the area
    // behind the status bar.
    if (statusHeight7_ > 0 && !image.isNull()) {
        image = QXUIUtil::resizeImage(
            image, QSizeF(image.size().width(), image.size().height() + statusHeight7_));
    }
    // Without its picture the bar keeps the height the picture has.
    const int barHeight = image.isNull() ? static_cast<int>(44 + shadowHeight_ + statusHeight7_)
                                         : image.size().height();
    const int status = static_cast<int>(statusHeight7_);
    // The part of the bar where buttons and title stand, without status strip and shadow. With no
    // picture and a 20-point strip the bar is 44 + 13 + 20 = 77 tall, which leaves a band of 44.
    const int band = barHeight - status - static_cast<int>(shadowHeight_);

    auto* bar = ui::make<QWidget>(nullptr);
    bar->setObjectName(QStringLiteral("padBar"));
    bar->setGeometry(0, 0, width, barHeight);
    if (!image.isNull()) {
        // A textured brush paints its pixels at their own size and repeats them. The pixels are
        // brought to the picture's stated size first, so one copy fills the bar's height and
        // repeats across its width.
        QImage pixels =
            image.pixels().scaled(image.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        ui::setBackgroundBrush(bar, QBrush(pixels));
    } else {
        ui::setBackgroundColor(bar, QXUIUtil::navBarTintColor());
    }
    ui::setAutoresizingMask(bar, ui::FlexibleWidth);

    const QFont logoutFont = ui::Font::boldSystemFont(17);
    // Measured from the font in use rather than fixed, and rounded up so that the last letter is
    // not cut; the button adds 10 points of room.
    const int logoutWidth = static_cast<int>(
        std::ceil(QFontMetricsF(logoutFont).horizontalAdvance(QStringLiteral("Logg ut"))));
    logoutButton_ = ui::make<ui::Button>(bar, ui::Button::Type::Custom);
    logoutButton_->setObjectName(QStringLiteral("logoutButton"));
    logoutButton_->setGeometry(10, status, logoutWidth + 10, band);
    logoutButton_->setTitle("Logg ut");
    logoutButton_->setTitleFont(logoutFont);
    logoutButton_->setTitleColor(Qt::white);

    auto* title = ui::make<QLabel>(bar);
    title->setGeometry(0, status, width, band);
    title->setText(QStringLiteral("Dazodoz Roduvov"));
    title->setFont(ui::Font::withName(kShellBoldFont, 28));
    title->setAlignment(Qt::AlignCenter);
    QPalette palette = title->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    title->setPalette(palette);
    // The label covers the whole width of the bar, so it is made to ignore the mouse and cannot
    // take presses meant for something else there.
    title->setAttribute(Qt::WA_TransparentForMouseEvents);
    ui::setAutoresizingMask(title, ui::FlexibleWidth);
    // The title lies under the buttons.
    ui::sendSubviewToBack(title);

    const ui::Image backImage = ui::Image::named("back-ipad.png");
    backButton_ = ui::make<ui::Button>(bar, ui::Button::Type::Custom);
    backButton_->setObjectName(QStringLiteral("backButton"));
    backButton_->setBackgroundImage(backImage);
    backButton_->setTitle(" Tilbake");
    backButton_->setTitleFont(ui::Font::withName(kShellBoldFont, 18));
    backButton_->setTitleColor(Qt::white);
    const QSize backSize = backImage.isNull() ? QSize(100, 30) : backImage.size();
    backButton_->setGeometry(9, status + 9, backSize.width(), backSize.height());
    // There is nothing to go back to at the start. enableBackButtonWithTarget enables the button
    // and shows it once it has an action.
    backButton_->setEnabled(false);
    ui::setHidden(backButton_, true);

    const ui::Image logo = ui::Image::named("dazodoz_accept.png");
    auto* logoView = ui::make<ui::ImageView>(bar, logo);
    logoView->setContentMode(ui::ImageView::ContentMode::ScaleAspectFit);
    // Its right edge stands 7 points from the bar's right edge, and the flexible left margin keeps
    // that distance when the bar grows or shrinks in a turn.
    logoView->setGeometry(width - 7 - logo.size().width(), status + 5, logo.size().width(),
                          band - 10);
    ui::setAutoresizingMask(logoView, ui::FlexibleLeftMargin);
    return bar;
}

QWidget* QXiPadNavigationController::createHeader(int width, int y) {
    QWidget* box = QXUIUtil::headerBoxWithHeight(62, 2, kHeaderTag);
    box->setObjectName(QStringLiteral("padHeader"));
    ui::setBackgroundColor(box, QXUIUtil::ipadBorderColor());
    box->setGeometry(0, y, width, 62);
    ui::setAutoresizingMask(box, ui::FlexibleWidth);

    // The buttons belong to a view the shell owns, so a strong pointer in their handlers would
    // form a circle that keeps both alive.
    const std::weak_ptr<QXiPadNavigationController> weak =
        std::static_pointer_cast<QXiPadNavigationController>(shared_from_this());
    infoButton_ = QXUIUtil::imageButton(ui::Image::named("info_icon_35.png"));
    infoButton_->setObjectName(QStringLiteral("infoButton"));
    infoButton_->setGeometry(width - 40, (box->height() - 30) / 2, 30, 30);
    infoButton_->addTarget(
        [weak](QWidget*) {
            if (auto self = weak.lock()) self->infoPressed();
        },
        ui::ControlEventTouchUpInside);
    ui::addSubview(box, infoButton_);

    activityIndicator_ =
        ui::make<ui::ActivityIndicatorView>(box, ui::ActivityIndicatorView::Style::WhiteLarge);
    activityIndicator_->setObjectName(QStringLiteral("activityIndicator"));
    activityIndicator_->setGeometry(width - 80, (box->height() - 40) / 2, 40, 40);
    activityIndicator_->setHidesWhenStopped(true);

    // The label goes into the tagged view inside the box and not the box itself, and takes its
    // size from it: 20 points free on both sides, hence the width less 40.
    QWidget* band = ui::viewWithTag(box, kHeaderTag);
    balanceLabel_ = ui::make<QLabel>(band);
    balanceLabel_->setObjectName(QStringLiteral("balanceLabel"));
    balanceLabel_->setGeometry(20, 0, band->width() - 40, band->height());
    balanceLabel_->setFont(ui::Font::withName("HelveticaNeue", 17));
    // The name shown here comes from account data. As plain text, characters such as < and &
    // appear as they are and are not read as markup.
    balanceLabel_->setTextFormat(Qt::PlainText);
    QPalette palette = balanceLabel_->palette();
    palette.setColor(QPalette::WindowText, QXUIUtil::profileColorMain15());
    balanceLabel_->setPalette(palette);
    ui::setAutoresizingMask(balanceLabel_, ui::FlexibleWidth);
    return box;
}

// --- Input ---------------------------------------------------------------------------------

void QXiPadNavigationController::enableInput() {
    inputEnabled_ = true;
    waitingFlag = false;
}

void QXiPadNavigationController::disableInput() {
    inputEnabled_ = false;
    // Clearing the flag here matters as much as clearing inputEnabled_: an empty-queue report left
    // over from an earlier slide then finds no one waiting and cannot turn the tiles on during a
    // new slide or a logout.
    waitingFlag = false;
}

bool QXiPadNavigationController::isLandscape() const {
    return landscape(windowOrientation());
}

// --- Menu ----------------------------------------------------------------------------------

void QXiPadNavigationController::setDataSource(std::weak_ptr<QXiPadMenuDataSource> dataSource) {
    // Held weakly, so whoever sets the source must keep it alive; once it is gone, the menu and
    // press handling return without doing anything.
    dataSource_ = std::move(dataSource);
    updateButtons();
}

void QXiPadNavigationController::updateButtons() {
    auto source = dataSource();
    if (!source || !qxRootView_) return;
    const std::weak_ptr<QXiPadNavigationController> weak =
        std::static_pointer_cast<QXiPadNavigationController>(shared_from_this());
    const std::int64_t count = source->numberOfButtons();
    for (std::int64_t i = 0; i < count; ++i) {
        QXiPadMenuButton* tile = source->buttonForMenuElement(i);
        if (!tile) continue;
        // The tile reacts when the finger goes down, not when it lifts.
        tile->removeAllTargets();
        // The same tiles come back on each call. Without dropping the old handlers first, a tile
        // set up twice would handle one press twice.
        tile->addTarget(
            [weak](QWidget* sender) {
                if (auto self = weak.lock())
                    self->buttonPressed(static_cast<QXiPadMenuButton*>(sender));
            },
            ui::ControlEventTouchDown);
        // The scroll view is made with the first tile that exists, so a source without tiles
        // leaves no empty menu behind.
        ui::addSubview(ensureMenuView()->contentView(), tile);
    }
    // Over the rest, as the tiles were when each was put on the view.
    if (menuView_) ui::bringSubviewToFront(menuView_);
    layoutMenu();
}

ui::ScrollView* QXiPadNavigationController::ensureMenuView() {
    if (!menuView_) {
        auto* menu = ui::make<ui::ScrollView>(nullptr);
        menu->setObjectName(QStringLiteral("menuView"));
        // The background shows through: Qt fills a scroll area's content unless told not to.
        menu->contentView()->setAutoFillBackground(false);
        ui::addSubview(qxRootView_, menu);
        menuView_ = menu;
    }
    return menuView_;
}

void QXiPadNavigationController::fitMenuAboveKeys() {
    if (!menuView_ || !qxRootView_) return;
    // Starts from the full band each time and not from the present geometry, so the menu gets its
    // whole height back when the keys go away.
    QRect shown = menuBand_;
    const ui::Keyboard& keys = ui::Keyboard::shared();
    const ui::Window* window = ui::Window::of(qxRootView_);
    if (keys.isVisible() && window) {
        // A short desktop shows the keys on the bottom of the part shown, and nothing under
        // them: the tiles there are scrolled to instead.
        const int top = ui::convertRect(keys.frame(), window, qxRootView_).top();
        // The bottom row of a QRect is part of it, so the menu ends one row above the keys. A band
        // from 144 to 643 with keys at 400 is cut to end at 399, which is 256 tall. The max keeps
        // at least one row when the keys reach above the menu.
        if (shown.bottom() >= top) shown.setBottom(std::max(shown.top(), top - 1));
    }
    const QPoint offset = menuView_->contentOffset();
    menuView_->setGeometry(shown);
    // The content keeps the full band's size while the view shrinks; that difference is what makes
    // the covered tiles reachable by scrolling.
    menuView_->setContentSize(menuBand_.size());
    // The offset was read before the resize and is put back after it, so the menu does not jump
    // when the keys come or go.
    menuView_->setContentOffset(offset);
}

void QXiPadNavigationController::layoutMenu() {
    layoutMenuForOrientation(windowOrientation());
}

// Sizes, starting point and label height follow the window's present orientation; the argument
// only decides whether the tiles run across or down. The rotation code calls this once the window
// has turned, so the two agree. With no data source even the header's icons stay where they are.
void QXiPadNavigationController::layoutMenuForOrientation(ui::InterfaceOrientation o) {
    auto source = dataSource();
    if (!source) return;
    const std::int64_t n = source->numberOfButtons();
    const bool current = isLandscape();
    const QRect app = applicationFrame(current ? ui::InterfaceOrientation::LandscapeLeft
                                               : ui::InterfaceOrientation::Portrait);
    const int wc = app.width();
    const int hc = app.height();
    if (n > 0) {
        // Five points for each tile and three more gaps of five for the edges. Six tiles give 5 *
        // 9 = 45.
        const double gaps = 5.0 * static_cast<double>(n + 3);
        double tileWidth, tileHeight, frameHeight, x, y;
        std::int64_t labelHeight;
        if (!current) {
            // Six tiles on a 768-point width get (768 - 45) / 6 = 120.5 each, and about 90.8 in
            // height. Five would get 145.6 and are held at 138.
            tileWidth = std::min((wc - gaps) / static_cast<double>(n), 138.0);
            tileHeight = tileWidth / kTileRatio;
            x = 10;
            y = static_cast<double>(menuTopY_ + 20);
            labelHeight = 40;
            frameHeight = tileHeight + 20;
        } else {
            // Turned, the height is what runs short, so it is found first and the width follows.
            // Six tiles in 748 points with the menu top at 134 get (748 - 134 - 45) / 6, about
            // 94.8 tall and 125.8 wide.
            tileHeight = std::min((hc - static_cast<double>(menuTopY_) - gaps) / n, 104.0);
            tileWidth = tileHeight * kTileRatio;
            x = 20;
            y = static_cast<double>(menuTopY_ + 10);
            // Room for the two lines a label may take ("Tilbakeføre Penger"): a 20-point
            // band would cut the second line off.
            labelHeight = 20;
            if (QXiPadMenuButton* first = source->buttonForMenuElement(0)) {
                const QFontMetrics metrics(first->iconLabel()->font());
                labelHeight = std::max<std::int64_t>(20, 2 * metrics.lineSpacing());
            }
            frameHeight = tileHeight;
        }
        // Frames are gathered first and set afterwards, because each tile's place in the menu view
        // depends on the top left corner of the band around all of them.
        std::vector<std::pair<QXiPadMenuButton*, QRect>> frames;
        QRect band;
        for (std::int64_t i = 0; i < n; ++i) {
            QXiPadMenuButton* tile = source->buttonForMenuElement(i);
            // A missing tile is skipped before the position moves on, so the next one takes its
            // place and no hole is left.
            if (!tile) continue;
            tile->setLabelHeight(labelHeight);
            tile->setNumberOfLines(2);
            frames.emplace_back(tile, QRect(static_cast<int>(x), static_cast<int>(y),
                                            static_cast<int>(std::lround(tileWidth)),
                                            static_cast<int>(std::lround(frameHeight))));
            band = band.united(frames.back().second);
            if (landscape(o)) {
                y = std::trunc(y + tileHeight + 5);
            } else {
                // The position is cut to a whole point at each step. From x 10 with a width of
                // 120.5, the next tile stands at 135, not 135.5.
                x = std::trunc(x + tileWidth + 5);
            }
        }
        // The tiles stand in their view as they stand on the screen.
        menuBand_ = band;
        for (const auto& [tile, frame] : frames) {
            tile->setGeometry(frame.translated(-band.topLeft()));
            tile->layoutIfNeeded();
        }
        fitMenuAboveKeys();
    }
    if (infoButton_) {
        // Centres are worked out from the present width so that the icons follow a turn. At 768
        // points the 30-point info button gets centre 743 and stands from 728 to 758; the 40-point
        // indicator then gets centre 698 and ends at 718, 10 points to its left.
        const int infoCentre = static_cast<int>(wc - infoButton_->width() / 2.0 - 10);
        infoButton_->move(infoCentre - infoButton_->width() / 2, infoButton_->y());
        if (activityIndicator_) {
            const int indicatorCentre =
                static_cast<int>(infoButton_->x() - activityIndicator_->width() / 2.0 - 10);
            activityIndicator_->move(indicatorCentre - activityIndicator_->width() / 2,
                                     activityIndicator_->y());
        }
    }
}

void QXiPadNavigationController::buttonPressed(QXiPadMenuButton* button) {
    if (!inputEnabled_ || !button) return;
    // A second press on the tile already shown does nothing. After a push selectedIndex_ is -1, so
    // the same tile can be pressed again to leave the pushed screen and open its own.
    if (button->index() == selectedIndex_) return;
    auto source = dataSource();
    if (!source) return;
    displayViewController(source->viewControllerForMenuElement(button->action()), button);
}

void QXiPadNavigationController::displayViewController(
    const std::shared_ptr<ui::ViewController>& screen, QXiPadMenuButton* button) {
    if (!button) return;
    if (showing_) {
        // The comparison needs the old selection, so selectedIndex_ may change only after this. A
        // tile further along the menu slides in from the right when upright. After a push the old
        // value is -1, and every tile counts as further along.
        switchToViewController(screen, button->index() > selectedIndex_);
    } else {
        displayViewControllerOnEmpty(screen);
    }
    selectedIndex_ = button->index();
    // A tile starts a stack of its own: what the previous tile pushed is left behind.
    viewStack_.clear();
    // Kept apart from viewStack_, which holds pushed screens only. popViewController uses the pair
    // to return to the tile's own screen and mark its tile again.
    tileScreen_ = screen;
    tileIndex_ = button->index();
    pointArrowAt(button, windowOrientation());
}

// Opens a position from code. Unlike a press it does not look at inputEnabled_ and does not stop
// when that position is already selected.
void QXiPadNavigationController::displayIndex(std::int64_t position) {
    auto source = dataSource();
    if (!source) return;
    selectedIndex_ = position;
    displayViewController(source->viewControllerForMenuElement(position),
                          source->buttonForMenuElement(position));
}

void QXiPadNavigationController::pointArrowAt(QXiPadMenuButton* button,
                                              ui::InterfaceOrientation orientation) {
    if (!button || !container_) return;
    // Where the tile stands with its view not scrolled.
    const QRect frame = button->geometry().translated(menuBand_.topLeft());
    if (landscape(orientation)) {
        container_->setArrowPoint(frame.y() + frame.height() / 2.0 - 10);
    } else {
        container_->setArrowPoint(frame.x() + frame.width() / 2.0);
    }
}

// --- Slides --------------------------------------------------------------------------------

std::vector<std::shared_ptr<ui::ViewController>> QXiPadNavigationController::childrenForAppearance()
    const {
    return childViewControllers();
}

void QXiPadNavigationController::placeScreenView(const std::shared_ptr<ui::ViewController>& screen,
                                                 const QRect& frame) {
    // A null screen is allowed and places nothing; popToRootViewController relies on this to empty
    // the panel.
    if (!screen || !container_) return;
    showChildViewController(screen, container_, frame);
    // The panel's gradient shows through a scrolling screen: Qt fills a scroll area's
    // content with the window colour unless told not to.
    if (auto* scroll = qobject_cast<ui::ScrollView*>(screen->view()))
        scroll->contentView()->setAutoFillBackground(false);
}

void QXiPadNavigationController::displayViewControllerOnEmpty(
    const std::shared_ptr<ui::ViewController>& screen) {
    // Presses stay off until vcAnimationDone, so a second tile cannot start another slide halfway
    // through this one.
    disableInput();
    // The container may still stand where another orientation or an earlier screen left it. It is
    // first put outside the screen for the present orientation, so the slide starts from the right
    // side.
    if (isLandscape()) {
        detailFrame_ = detailFrameLandscape_;
        containerFrame_ = containerFrameLandscape_;
        if (container_) container_->setGeometry(containerFrameLandscapeHidden_);
    } else {
        detailFrame_ = detailFramePortrait_;
        containerFrame_ = containerFramePortrait_;
        if (container_) container_->setGeometry(containerFramePortraitHidden_);
    }
    showing_ = screen;
    placeScreenView(screen, detailFrame_);
    const std::weak_ptr<QXiPadNavigationController> weak =
        std::static_pointer_cast<QXiPadNavigationController>(shared_from_this());
    const QRect target = containerFrame_;
    // A QPointer turns null when its view is deleted, so a slide that outlives the shell's views
    // moves nothing.
    QPointer<QXiPadContainerView> container = container_;
    ui::Animator::shared().animate(
        {kSlideSeconds, 0, ui::AnimationCurve::EaseOut, "pad container slides in"},
        [container, target](ui::AnimationChanges& changes) {
            if (container) changes.setFrame(container, target);
        },
        [weak](bool) {
            if (auto self = weak.lock()) self->vcAnimationDone();
        });
}

// Replaces the panel's screen while the container stays still. The old screen remains a child
// until vcAnimationDone removes it, because both must be visible during the slide. A null screen
// only slides the old one out.
void QXiPadNavigationController::switchToViewController(
    const std::shared_ptr<ui::ViewController>& screen, bool animateToLeft) {
    disableInput();
    // A slide that still runs ends first, so its screen leaves before the next comes.
    if (previous_) {
        hideChildViewController(previous_);
        previous_.reset();
    }
    previous_ = showing_;
    showing_ = screen;
    const QRect d = detailFrame_;
    QPoint start, end;
    // Turned, the new screen rises from below while the old one leaves to the right, and
    // animateToLeft plays no part. Upright with a 768-point width and animateToLeft set, the new
    // one starts at x 768 and the old one ends at -768.
    if (isLandscape()) {
        start = QPoint(d.x(), d.height());
        end = QPoint(d.width(), d.y());
    } else if (animateToLeft) {
        start = QPoint(d.width(), d.y());
        end = QPoint(-d.width(), d.y());
    } else {
        start = QPoint(-d.width(), d.y());
        end = QPoint(d.width(), d.y());
    }
    placeScreenView(screen, QRect(start, d.size()));
    // Asking for view() could load a view only to slide it away, so an old screen that has not
    // loaded one is left out.
    QPointer<QWidget> oldView =
        previous_ && previous_->isViewLoaded() ? previous_->view() : nullptr;
    QPointer<QWidget> newView = screen ? screen->view() : nullptr;
    if (auto* scroll = qobject_cast<ui::ScrollView*>(newView.data()))
        scroll->setContentSize(d.size());
    const std::weak_ptr<QXiPadNavigationController> weak =
        std::static_pointer_cast<QXiPadNavigationController>(shared_from_this());
    ui::Animator::shared().animate(
        {kSlideSeconds, 0, ui::AnimationCurve::EaseOut, "pad screens slide"},
        [oldView, newView, end, d](ui::AnimationChanges& changes) {
            if (oldView) changes.setFrame(oldView, QRect(end, d.size()));
            if (newView) changes.setFrame(newView, d);
        },
        [weak](bool) {
            if (auto self = weak.lock()) self->vcAnimationDone();
        });
}

// Ends both kinds of slide. The old screen is taken out first, then presses come back at once if
// no request is unfinished; otherwise they wait for requestQueueEmpty.
void QXiPadNavigationController::vcAnimationDone() {
    if (previous_) {
        hideChildViewController(previous_);
        previous_.reset();
    }
    if (!QXSRequest::hasUnfinishedRequests()) {
        enableInput();
    } else {
        // The queue keeps its delegate alive, so it is given a small watcher that holds the shell
        // weakly and not the shell itself.
        QXSRequest::setQueueEmptyDelegate(std::make_shared<PadQueueWatcher>(
            std::static_pointer_cast<QXiPadNavigationController>(shared_from_this())));
        waitingFlag = true;
    }
}

void QXiPadNavigationController::requestQueueEmpty() {
    // The queue may also empty when no ended slide is waiting, for example during a later slide,
    // whose start cleared the flag. Such a report must not turn presses on early.
    if (waitingFlag) enableInput();
}

// --- The panel's stack ---------------------------------------------------------------------

void QXiPadNavigationController::pushViewController(
    const std::shared_ptr<ui::ViewController>& screen) {
    viewStack_.push_back(screen);
    switchToViewController(screen, false);
    // No tile stands for a pushed screen. With -1 a press on any tile goes through, including the
    // one the push started from.
    selectedIndex_ = -1;
}

// With tile screen T and pushes of A and then B, the stack is A, B. The first pop shows A, the
// second finds the stack empty and shows T, and a third returns at the top without a slide.
void QXiPadNavigationController::popViewController() {
    if (viewStack_.empty()) {
        // Nothing was pushed: a pop changes nothing.
        return;
    }
    viewStack_.pop_back();
    if (!viewStack_.empty()) {
        switchToViewController(viewStack_.back(), false);
        selectedIndex_ = -1;
        return;
    }
    // The last pushed screen goes back to the tile's own screen (a stopped recurring
    // payment back to the list), which shows as the tile's again.
    switchToViewController(tileScreen_, false);
    // After popToRootViewController there is no tile screen to return to, so no tile may count as
    // selected.
    selectedIndex_ = tileScreen_ ? tileIndex_ : -1;
}

// Empties the panel altogether and does not go back to the tile's screen. showing_ becomes null,
// so the next tile goes through displayViewControllerOnEmpty and the container slides in anew.
void QXiPadNavigationController::popToRootViewController() {
    viewStack_.clear();
    tileScreen_.reset();
    selectedIndex_ = -1;
    switchToViewController(nullptr, false);
}

// --- Bar -----------------------------------------------------------------------------------

void QXiPadNavigationController::enableBackButtonWithTarget(std::function<void()> action) {
    backButtonAction = std::move(action);
    // Called for its effect: the back button is made while the view is loaded, so loading is
    // forced here before the button is used.
    view();
    if (!backButton_) return;
    backButton_->setEnabled(true);
    ui::setHidden(backButton_, false);
    const std::weak_ptr<QXiPadNavigationController> weak =
        std::static_pointer_cast<QXiPadNavigationController>(shared_from_this());
    backButton_->addTarget(
        [weak](QWidget*) {
            auto self = weak.lock();
            if (self && self->backButtonAction) self->backButtonAction();
        },
        ui::ControlEventTouchUpInside);
}

// --- Requests ------------------------------------------------------------------------------

void QXiPadNavigationController::sendLogoutRequest() {
    if (!secureManager()) return;
    // The person has asked to go: as on the phone's home, nothing more is started for them
    // while the service is told (a pay-back made now would be theirs, told after they left).
    disableInput();
    logoutInFlight_ = true;
    // Working from now on, not only once it is sent: it may wait behind a request already on
    // its way (a transfer's look-up).
    if (activityIndicator_) activityIndicator_->startAnimating();
    secureManager()->createLogoutRequestWithDelegate(
        std::dynamic_pointer_cast<QXSRequestDelegate>(shared_from_this()));
}

// Asks only when the manager is there and activated. The answer comes back later through
// requestCallBack, which fills the session and the header's label.
void QXiPadNavigationController::updateBalance() {
    if (!secureManager() || secureManager()->activationState() != QXSActivationStateActivated)
        return;
    secureManager()->createAccountInfoRequestWithDelegate(
        std::dynamic_pointer_cast<QXSRequestDelegate>(shared_from_this()), false, -1);
}

void QXiPadNavigationController::gotoLoginView() {
    auto storyboard = ui::Storyboard::storyboardWithName(names::storyboard::kActivation);
    auto login =
        storyboard
            ? storyboard->instantiateViewControllerWithIdentifier(names::scene::kLoginActivationVC)
            : nullptr;
    // Either the storyboard or the scene in it may be missing. Both cases end here with a log
    // line, and the present screen stays up.
    if (!login) {
        VAZLogger::error("The login screen cannot be made.");
        return;
    }
    auto navigation = ui::NavigationController::withRoot(login);
    navigation->setModalTransitionStyle(ui::ModalTransitionStyle::CoverVertical);
    presentViewController(navigation, true);
}

void QXiPadNavigationController::gotoUnblockView() {
    auto unblock = std::make_shared<QXUnblockViewController>(secureManager(), true, false);
    unblock->setShouldResizeViews(true);
    unblock->setShownAsModal(true);
    unblock->setLoadedFromMultiUserPinBlocked(true);
    auto navigation = ui::NavigationController::withRoot(unblock);
    // Loads the view before the picture is put on, because showPadPicture scales to the size the
    // view has when it is called.
    navigation->view();
    showPadPicture(navigation->view(), "Bakgrunn");
    navigation->navigationBarView()->setBarTintColor(QXUIUtil::navBarTintColor());
    presentViewController(navigation, true);
}

void QXiPadNavigationController::requestSent() {
    // Request reports can arrive before the view is loaded, when there is no indicator yet; the
    // same check guards requestFinished.
    if (activityIndicator_) activityIndicator_->startAnimating();
}

void QXiPadNavigationController::requestFinished() {
    if (activityIndicator_) activityIndicator_->stopAnimating();
}

void QXiPadNavigationController::requestFailed() {
    QXUIUtil::showAlertWithTitle("Feil!", "Ikke tilgang til tjenester.",
                                 ui::Speaker::screen(*this));
}

void QXiPadNavigationController::requestCallBack(const std::shared_ptr<VazaMsg>& reply) {
    // Replies of other kinds, such as the answer to a logout, pass through here without effect.
    if (std::dynamic_pointer_cast<VazaMid2GetAccountInfoRespMsg>(reply))
        getAccountInfoCallback(reply);
}

void QXiPadNavigationController::getAccountInfoCallback(const std::shared_ptr<VazaMsg>& reply) {
    auto info = std::dynamic_pointer_cast<VazaMid2GetAccountInfoRespMsg>(reply);
    if (!info) return;
    RequestInstance& session = RequestInstance::sharedInstance();
    session.setHasQxAccount(info->hasQxAccount);
    session.setHasDivoAccount(info->hasDivoAccount);
    session.setQxAccount(info->qxAccount);
    session.setDivoAccount(info->divoAccount);
    // The label's text is the manager's common name and not a value from the reply; the reply only
    // marks the moment to refresh it. With no name the label is emptied.
    if (balanceLabel_ && secureManager())
        balanceLabel_->setText(QString::fromStdString(secureManager()->commonName().value_or("")));
}

// --- Rotation ------------------------------------------------------------------------------

void QXiPadNavigationController::willRotateToInterfaceOrientation(
    ui::InterfaceOrientation orientation, double duration) {
    QXBaseViewController::willRotateToInterfaceOrientation(orientation, duration);
    QXUIUtil::startRotationToInterfaceOrientation(orientation);
}

// The argument is the orientation being left and is not used: the window has already turned, so
// its own orientation is the new one. The tiles are laid out before the arrow is pointed, since
// the arrow reads the tile's new geometry.
void QXiPadNavigationController::didRotateFromInterfaceOrientation(ui::InterfaceOrientation) {
    // The window has resized the views; what the rotation's animation would move comes
    // now, then what follows it.
    const auto orientation = windowOrientation();
    if (landscape(orientation)) {
        animateToLandscapeWithDuration(0);
    } else {
        animateToPortraitWithDuration(0);
    }
    if (container_) container_->setOrientation(static_cast<std::int64_t>(orientation));
    QXUIUtil::endRotation();
    QXUIUtil::setGlobalInterfaceOrientation(orientation);
    // At -1 no tile is selected, and there is nothing for the arrow to point at.
    if (selectedIndex_ >= 0) {
        if (auto source = dataSource())
            pointArrowAt(source->buttonForMenuElement(selectedIndex_), orientation);
    }
}

// The duration is not used; the frames are set at once. This and its landscape twin pick from the
// frames layoutPanelFrames worked out at load time, so nothing is measured again here except the
// menu.
void QXiPadNavigationController::animateToPortraitWithDuration(double) {
    layoutMenuForOrientation(ui::InterfaceOrientation::Portrait);
    detailFrame_ = detailFramePortrait_;
    // With no screen showing, the container is left alone, or it would appear empty.
    // displayViewControllerOnEmpty places it for the orientation of its own moment.
    if (showing_) {
        containerFrame_ = containerFramePortrait_;
        if (container_) container_->setGeometry(containerFrame_);
        if (showing_->isViewLoaded()) showing_->view()->setGeometry(detailFrame_);
    }
}

void QXiPadNavigationController::animateToLandscapeWithDuration(double) {
    layoutMenuForOrientation(ui::InterfaceOrientation::LandscapeLeft);
    detailFrame_ = detailFrameLandscape_;
    if (showing_) {
        containerFrame_ = containerFrameLandscape_;
        if (container_) container_->setGeometry(containerFrame_);
        if (showing_->isViewLoaded()) showing_->view()->setGeometry(detailFrame_);
    }
}

// Brings the layout in line with the window when no rotation was reported.
// didRotateFromInterfaceOrientation lays out once more with the same numbers and adds the
// container's orientation, the global one and the arrow.
void QXiPadNavigationController::fixOrientation() {
    if (isLandscape()) {
        animateToLandscapeWithDuration(0);
        didRotateFromInterfaceOrientation(ui::InterfaceOrientation::Portrait);
    } else {
        animateToPortraitWithDuration(0);
        didRotateFromInterfaceOrientation(ui::InterfaceOrientation::LandscapeLeft);
    }
}
