#include "UsersVC.h"

#include "Application.h"
#include "BarButtonItem.h"
#include "CDUser.h"
#include "DazodozRozodeVazAppDelegate.h"
#include "MainLoop.h"
#include "NavigationController.h"
#include "NavigationItem.h"
#include "Popup.h"
#include "QXAnalytic.h"
#include "QXBaseActivationVC.h"
#include "QXSDazodozSecureManager.h"
#include "QXUIUtil.h"
#include "QXiPadBackgroundView.h"
#include "QXiPadRootViewController.h"
#include "QxidUtils.h"
#include "ResourceNames.h"
#include "ScrollView.h"
#include "Storyboard.h"
#include "TransferWatch.h"
#include "URLOpener.h"
#include "UserManager.h"
#include "VAZLogger.h"
#include "Window.h"

namespace {

constexpr int kPickerTileHeight = 150;
// The line that says what a choice for a request is for, above the row.
constexpr int kPromptHeight = 60;
constexpr int kPromptGap = 30;
constexpr const char* kPromptText = "Velg hvem forespørselen gjelder.";

ui::InterfaceOrientation pickerOrientation() {
    if (!ui::Application::shared().hasWindow()) return ui::InterfaceOrientation::Portrait;
    return ui::Application::shared().window().interfaceOrientation();
}

}  // namespace

UsersVC::UsersVC() = default;

UsersVC::~UsersVC() = default;

void UsersVC::loadView() {
    // The nib gives the view and its scroll view; both are built here.
    const QSize screen = ui::DeviceScreen::current().size(pickerOrientation());
    auto* view = ui::make<QXiPadBackgroundView>(nullptr);
    view->setGeometry(0, 0, screen.width(), screen.height());
    scrollView_ = ui::make<ui::ScrollView>(view);
    scrollView_->setObjectName(QStringLiteral("scrollView"));
    scrollView_->setGeometry(0, 0, screen.width() - 10, kPickerTileHeight);
    // The background picture shows through the row.
    for (QWidget* layer : {static_cast<QWidget*>(scrollView_), scrollView_->viewport(),
                           scrollView_->contentView()}) {
        layer->setAutoFillBackground(false);
        layer->setAttribute(Qt::WA_TranslucentBackground);
    }
    setView(view);
}

void UsersVC::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    QXAnalytic::logScreen("Users");
    const QSize screen = ui::DeviceScreen::current().size(pickerOrientation());
    appFrame = QRect(0, ui::DeviceScreen::kStatusBarHeight, screen.width(),
                     screen.height() - ui::DeviceScreen::kStatusBarHeight);
    scrollView_->move(view()->rect().center() - scrollView_->rect().center());
    createNavigationBar();
    if (choosesForDelegate()) {
        promptLabel_ =
            ui::makeNamed<QLabel>(view(), "promptLabel", QRect(), QString::fromUtf8(kPromptText));
        promptLabel_->setFont(QXUIUtil::iPadVCHeadingFont());
        promptLabel_->setAlignment(Qt::AlignCenter);
        promptLabel_->setWordWrap(true);
        QPalette palette = promptLabel_->palette();
        palette.setColor(QPalette::WindowText, Qt::white);
        promptLabel_->setPalette(palette);
    }
    layoutView();
}

bool UsersVC::choosesForDelegate() const {
    const auto listener = delegate.lock();
    return listener && listener->implementsDidSelectUser();
}

void UsersVC::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    // Asking who answers a request, it is that request's screen: words about another one,
    // said as the screen before went, are not true of it.
    if (choosesForDelegate())
        ui::PopupQueue::shared().requestScreenComes(shared_from_this(), requestName_);
    // Back from an enrolment left half-way: the people in the row use the device as before.
    if (secureManager) secureManager->leaveUnfinishedActivation();
    if (!userButtons.empty()) layoutView();
    // Whoever picks next is not told about the last person's money, nor asked to look it up.
    TransferWatch::shared().personLeft();
    // A push that waited behind another whose road ended here is asked about now.
    if (!choosesForDelegate()) {
        MainLoop::main().post([] {
            if (const auto application = DazodozRozodeVazAppDelegate::shared())
                application->routeQueuedPush();
        });
    }
}

void UsersVC::createNavigationBar() {
    customNavBar_ = ui::make<ui::NavigationBar>(view());
    customNavBar_->setObjectName(QStringLiteral("customNavBar"));
    customNavBar_->setGeometry(0, 0, appFrame.width(), 44);
    ui::setAutoresizingMask(customNavBar_, ui::FlexibleWidth);
    customNavBar_->setBarTintColor(QXUIUtil::navBarTintColor());
    auto item = std::make_shared<ui::NavigationItem>("Dazodoz Roduvov");
    if (choosesForDelegate()) {
        const std::weak_ptr<ViewController> weak = weak_from_this();
        auto cancel = std::make_shared<ui::BarButtonItem>(
            "Avbryt", ui::BarButtonItem::Style::Plain, [weak](ui::BarButtonItem*) {
                if (auto self = std::static_pointer_cast<UsersVC>(weak.lock()))
                    self->didPressCancelButton();
            });
        cancel->setCancelItem(true);
        item->setLeftBarButtonItem(cancel);
    } else if (remoteStartReturnURL) {
        const std::weak_ptr<ViewController> weak = weak_from_this();
        item->setLeftBarButtonItem(std::make_shared<ui::BarButtonItem>(
            "Tilbake", ui::BarButtonItem::Style::Plain, [weak](ui::BarButtonItem*) {
                if (auto self = std::static_pointer_cast<UsersVC>(weak.lock()))
                    self->didPressBackButton();
            }));
    }
    customNavBar_->pushNavigationItem(item, false);
}

void UsersVC::layoutView() {
    createButtonsForUsers();
    const auto orientation = pickerOrientation();
    if (orientation == ui::InterfaceOrientation::LandscapeRight ||
        orientation == ui::InterfaceOrientation::LandscapeLeft) {
        layoutForLandscape();
    } else {
        layoutForPortrait();
    }
}

const std::vector<QPointer<QXiPadMenuButton>>& UsersVC::createButtonsForUsers() {
    // The old row goes at once, so that nothing of it can be touched any more.
    for (const auto& button : userButtons) {
        if (button) ui::removeFromSuperview(button);
    }
    users = UserManager::sharedManager()->getAllUsers().value_or(
        std::vector<std::shared_ptr<CDUser>>{});
    userButtons.clear();
    userButtons.reserve(users.size() + 1);
    const std::weak_ptr<ViewController> weak = weak_from_this();
    const auto listen = [weak](QXiPadMenuButton* tile) {
        tile->addTarget(
            [weak](QWidget* sender) {
                if (auto self = std::static_pointer_cast<UsersVC>(weak.lock()))
                    self->didPressUserButton(static_cast<QXiPadMenuButton*>(sender));
            },
            ui::ControlEventTouchUpInside);
        tile->setNumberOfLines(2);
    };
    for (std::size_t i = 0; i < users.size(); ++i) {
        const auto& user = users[i];
        ui::Image image;
        if (user->imagePath && !user->imagePath->empty())
            image = ui::Image::named(*user->imagePath);
        if (image.isNull()) image = ui::Image::named("bruker-ikon.png");
        QXiPadMenuButton* tile = QXiPadMenuButton::menuButtonWithText(
            user->commonName.value_or(""), image, 0, static_cast<std::int64_t>(i));
        listen(tile);
        tile->setDelegate(std::dynamic_pointer_cast<QXiPadMenuButtonDelegate>(shared_from_this()));
        userButtons.emplace_back(tile);
    }
    // Who answers a request is one of the people here.
    if (choosesForDelegate()) return userButtons;
    // The new-user tile has no delegate: it cannot be removed.
    QXiPadMenuButton* add =
        QXiPadMenuButton::menuButtonWithText("Ny bruker", ui::Image::named("bruker-ikon-add.png"),
                                             0, static_cast<std::int64_t>(users.size()));
    listen(add);
    userButtons.emplace_back(add);
    return userButtons;
}

void UsersVC::layoutButtons() {
    if (!scrollView_) return;
    QWidget* content = scrollView_->contentView();
    for (QWidget* child : content->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        bool isTile = false;
        for (const auto& button : userButtons) isTile = isTile || button == child;
        if (!isTile) ui::removeFromSuperview(child);
    }
    const int w = scrollView_->width();
    const int n = static_cast<int>(userButtons.size());
    const int total = n * kTileWidth + (n - 1) * kTileGap;
    int x = total < w ? (w - total) / 2 : 0;
    int lastHeight = kPickerTileHeight;
    for (const auto& button : userButtons) {
        if (!button) continue;
        button->setGeometry(x, 0, kTileWidth, button->height());
        ui::addSubview(content, button);
        lastHeight = button->height();
        x += kTileWidth + kTileGap;
    }
    // The tiles lie in the content view: a row narrower than the scroll view is centred in
    // a content view as wide as the scroll view, and does not scroll.
    scrollView_->setContentSize(QSize(std::max(total, w), n > 0 ? lastHeight : 150));
}

void UsersVC::layoutFor(ui::InterfaceOrientation orientation) {
    const bool wide = orientation == ui::InterfaceOrientation::LandscapeRight ||
                      orientation == ui::InterfaceOrientation::LandscapeLeft;
    const int width = wide ? 1024 : 768;
    if (customNavBar_) customNavBar_->setGeometry(0, 0, width, 44);
    if (scrollView_) {
        scrollView_->resize(width - 10, scrollView_->height());
        const QPoint centre = wide ? QPoint(512, 384) : QPoint(384, 512);
        scrollView_->move(centre - QPoint(scrollView_->width() / 2, scrollView_->height() / 2));
        if (promptLabel_)
            promptLabel_->setGeometry(20, scrollView_->y() - kPromptGap - kPromptHeight, width - 40,
                                      kPromptHeight);
    }
    if (auto* background = dynamic_cast<QXiPadBackgroundView*>(view())) {
        background->setContentsImage(ui::Image::named(wide ? "background-landscape-ipad.png"
                                                           : "background-portrait-ipad.png"));
    }
    layoutButtons();
}

void UsersVC::layoutForPortrait() {
    layoutFor(ui::InterfaceOrientation::Portrait);
}

void UsersVC::layoutForLandscape() {
    layoutFor(ui::InterfaceOrientation::LandscapeLeft);
}

void UsersVC::didRotateFromInterfaceOrientation(ui::InterfaceOrientation from) {
    ui::ViewController::didRotateFromInterfaceOrientation(from);
    // Laid out once the window has turned the view, so that the bar's flexible width is
    // not added on top of the new width.
    layoutFor(pickerOrientation());
}

void UsersVC::didPressUserButton(QXiPadMenuButton* button) {
    if (!button) return;
    // A tile touched while the picker still comes onto the screen or leaves it is not
    // heard: the person picked could not be taken on yet, and the picker would stay with
    // the choice half made.
    if (isInPresentationTransition()) {
        VAZLogger::info("A tile was touched while the picker was still coming or going; ignored.");
        return;
    }
    const auto k = static_cast<std::size_t>(button->index());
    if (k < users.size()) {
        const auto user = users[k];
        auto listener = delegate.lock();
        if (listener && listener->implementsDidSelectUser()) {
            listener->userViewController(*this, user);
            return;
        }
        gotoHomeScreenForUser(user);
    } else if (k == users.size()) {
        showActivationScreen();
    }
}

void UsersVC::gotoHomeScreenForUser(const std::shared_ptr<CDUser>& user) {
    UserManager::sharedManager()->setCurrentUser(user);
    auto home = std::make_shared<QXiPadRootViewController>(secureManager, true);
    home->setStartingURLType(LaunchType::Normal);
    // On the next turn: the tile that was tapped belongs to this screen, which leaves
    // with the root it was. A request kept for the person while their PIN was blocked
    // comes before their home.
    MainLoop::main().post([home, user] {
        if (!ui::Application::shared().hasWindow()) return;
        const auto application = DazodozRozodeVazAppDelegate::shared();
        if (application && application->routeHeldRequestFor(user)) return;
        ui::Application::shared().window().setRootViewController(home);
    });
}

void UsersVC::showActivationScreen() {
    auto storyboard = ui::Storyboard::storyboardWithName(names::storyboard::kActivation);
    auto activation = storyboard ? storyboard->instantiateInitialViewController() : nullptr;
    if (!activation) return;
    if (auto navigation = std::dynamic_pointer_cast<ui::NavigationController>(activation)) {
        if (auto first =
                std::dynamic_pointer_cast<QXBaseActivationVC>(navigation->topViewController()))
            first->setMultiUserMode(true);
    }
    presentViewController(activation, true);
}

void UsersVC::longPressed(QXiPadMenuButton& button) {
    const auto k = static_cast<std::size_t>(button.index());
    if (k >= users.size()) return;
    // A person a waiting request may be for stays until it is answered or left: removed,
    // the request would have nobody here to answer it.
    if (auto listener = delegate.lock(); listener && listener->requestWaitsFor(*users[k])) {
        QXUIUtil::showAlertWithTitle(
            users[k]->commonName, removalWaitsText(users[k]->commonName.value_or("denne brukeren")),
            ui::Speaker::screen(*this));
        return;
    }
    deletingUser = users[k];
    // Titled with the person's name, as the tiles look alike once several people share the
    // pad; removal cannot be undone, so Enter keeps the person.
    auto alert =
        ui::AlertView::create(deletingUser->commonName.value_or(""), "Fjern bruker?",
                              std::dynamic_pointer_cast<ui::AlertViewDelegate>(shared_from_this()),
                              std::string("Avbryt"), {"OK"});
    alert->setTag(kRemoveUserAlertTag);
    alert->setDefaultButtonIndex(alert->cancelButtonIndex());
    alert->show();
}

void UsersVC::viewWillDisappear(bool animated) {
    ui::ViewController::viewWillDisappear(animated);
    // The question belongs to this row and goes with it, unanswered, once another screen (a
    // push's picker) takes its place: the person stays.
    deletingUser.reset();
}

void UsersVC::alertButtonClicked(ui::AlertView& alert, int index) {
    if (alert.tag() != kRemoveUserAlertTag) return;
    if (index == 1 && deletingUser) {
        // A request for them may have come while the question was up: asked again now.
        if (auto listener = delegate.lock(); listener && listener->requestWaitsFor(*deletingUser)) {
            QXUIUtil::showAlertWithTitle(
                deletingUser->commonName,
                removalWaitsText(deletingUser->commonName.value_or("denne brukeren")),
                ui::Speaker::screen(*this));
            deletingUser.reset();
            return;
        }
        if (deleteUser(deletingUser)) QXAnalytic::logEvent("UserDelete");
        deletingUser.reset();
        layoutView();
    } else {
        deletingUser.reset();
    }
}

bool UsersVC::deleteUser(const std::shared_ptr<CDUser>& user) {
    auto manager = UserManager::sharedManager();
    if (!manager->deleteUser(user)) {
        // The person stays, and the row rebuilt from the store still shows them: said, so
        // that the confirmed removal does not pass as done or vanish without a word.
        QXUIUtil::showAlertWithTitle(user ? user->commonName : std::nullopt,
                                     std::string(kRemovalFailedText), ui::Speaker::screen(*this));
        return false;
    }
    if (manager->numberOfUsers() == 0 && !secureManager)
        secureManager = std::make_shared<QXSDazodozSecureManager>(QxidUtils::createEnvironment());
    return true;
}

void UsersVC::didPressCancelButton() {
    // Not heard while the picker still comes onto the screen or leaves it: it could not go
    // yet, and would stay with its request dropped and nobody able to answer it. Once it is
    // there, the next press cancels.
    if (isInPresentationTransition()) {
        VAZLogger::info("A cancel came while the picker was still coming or going; ignored.");
        return;
    }
    if (auto listener = delegate.lock()) listener->userViewControllerDidCancel(*this);
}

void UsersVC::didPressBackButton() {
    URLOpener opener(remoteStartReturnURL);
    opener.openURL();
}
