// The pad's shell: the frames of its bar, header, panel and tiles in both orientations,
// the tiles by the accounts the user holds, a tile's screen sliding into the panel and
// out again with input coming back only once the request queue has drained, rotation,
// the user picker with two users enrolled against the simulated service, and a pushed
// assignment or a shop's link carried to the person who answers it.

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QWheelEvent>
#include <algorithm>
#include <filesystem>

#include "AlertView.h"
#include "Application.h"
#include "Base64.h"
#include "BiometricPrompt.h"
#include "CDUser.h"
#include "CardUtil.h"
#include "CommonUtil.h"
#include "DataBaseManager.h"
#include "DesCipher.h"
#include "DesktopScrollWindow.h"
#include "EnrolledDeviceTest.h"
#include "EventWait.h"
#include "FileIO.h"
#include "FingerprintLogin.h"
#include "FingerprintToken.h"
#include "HeldReplies.h"
#include "Hexify.h"
#include "HttpClient.h"
#include "IdentificationBaseVC.h"
#include "IdentificationService.h"
#include "IdentificationVC.h"
#include "IdentificationWebVC.h"
#include "InterruptedApproval.h"
#include "KeptApprovalOutcomes.h"
#include "Keyboard.h"
#include "MainLoop.h"
#include "NavigationController.h"
#include "NavigationItem.h"
#include "QXCustomViewNavigator.h"
#include "QXFirstActivationVC.h"
#include "QXInfoViewController.h"
#include "QXLoginActivationVC.h"
#include "QXMakePINActivationVC.h"
#include "QXRegisterCardViewController.h"
#include "QXS2ccRequest.h"
#include "QXSDazodozSecureManager.h"
#include "QXSRequest.h"
#include "QXSignRequest.h"
#include "QXSignRequestVC.h"
#include "QXUIUtil.h"
#include "QXiPadContainerView.h"
#include "QXiPadMenuScreens.h"
#include "QXiPadRootViewController.h"
#include "QxidUtils.h"
#include "RecordingWebBackend.h"
#include "RequestInstance.h"
#include "ScrollView.h"
#include "SelfServiceVC.h"
#include "ShellStoryboards.h"
#include "ShellTestSupport.h"
#include "StartupVC.h"
#include "TestServiceEnvironment.h"
#include "UnseenSessions.h"
#include "UserManager.h"
#include "UsersVC.h"
#include "WebView.h"
#include "Window.h"
#include "WireRelay.h"
#include "catalogue/IdentificationMessages.h"
#include "catalogue/SessionMessages.h"

namespace {

using ui::InterfaceOrientation;

std::vector<std::string> tileTexts(const QXiPadRootViewController& root) {
    std::vector<std::string> texts;
    for (const auto* tile : root.menu()) texts.push_back(tile->text());
    return texts;
}

// A tile's frame on the shell's root view, where the menu's own view holds it.
QRect frameOnRoot(const QXiPadNavigationController& root, const QWidget* tile) {
    return QRect(tile->mapTo(root.qxRootView(), QPoint()), tile->size());
}

std::vector<std::int64_t> tileActions(const QXiPadRootViewController& root) {
    std::vector<std::int64_t> actions;
    for (const auto* tile : root.menu()) actions.push_back(tile->action());
    return actions;
}

// A request that stays on the queue until the test ends it, as a slow service would.
class HeldRequest : public QXSRequest {
  public:
    using QXSRequest::QXSRequest;
    void doStart() override {}
    std::optional<QXSOutgoingMessage> createRequest() override { return std::nullopt; }
    void sendCallback(const std::shared_ptr<VazaMsg>&) override {}
};

// A screen shown in the panel: its name on a clear view, and the navigator it was handed.
class PanelScreen : public ui::ViewController {
  public:
    explicit PanelScreen(std::string name) : name_(std::move(name)) {}
    std::string className() const override { return name_; }
    const std::string& screenName() const { return name_; }
    std::shared_ptr<ui::ViewController> customNavigator;

    void loadView() override {
        auto* view = ui::make<QWidget>(nullptr);
        view->resize(400, 400);
        auto* label = ui::make<QLabel>(view);
        label->setGeometry(20, 20, 360, 30);
        label->setText(QString::fromStdString(name_));
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, Qt::white);
        label->setPalette(palette);
        setView(view);
    }

  private:
    std::string name_;
};

// The shell with a menu of its own: the tiles of a holder of both accounts, each opening a
// panel screen named after its action.
class TestShell : public QXiPadNavigationController, public QXiPadMenuDataSource {
  public:
    TestShell() : QXiPadNavigationController(nullptr) {
        const std::vector<std::pair<std::string, std::int64_t>> tiles = {
            {"Kontooversikt", 5},  {"Hente Penger", 0},   {"Tilbakeføre Penger", 1},
            {"Glemt PIN-kode", 7}, {"Endre PIN-kode", 8}, {"Endre mobilnummer", 10},
            {"Abonnement", 9}};
        for (const auto& [text, action] : tiles) {
            menu_.emplace_back(QXiPadMenuButton::menuButtonWithText(
                text, "transfer-ipad", action, static_cast<std::int64_t>(menu_.size())));
        }
    }
    void viewDidLoad() override {
        QXiPadNavigationController::viewDidLoad();
        setDataSource(std::dynamic_pointer_cast<QXiPadMenuDataSource>(shared_from_this()));
    }
    std::int64_t numberOfButtons() override { return static_cast<std::int64_t>(menu_.size()); }
    QXiPadMenuButton* buttonForMenuElement(std::int64_t position) override {
        return position >= 0 && position < numberOfButtons()
                   ? menu_[static_cast<std::size_t>(position)].get()
                   : nullptr;
    }
    std::shared_ptr<ui::ViewController> viewControllerForMenuElement(std::int64_t action) override {
        auto screen = std::make_shared<PanelScreen>("Screen " + std::to_string(action));
        screen->customNavigator = customNavigator();
        return screen;
    }
    QXiPadMenuButton* buttonForActionIndex(std::int64_t action) {
        for (auto& tile : menu_)
            if (tile->action() == action) return tile.get();
        return nullptr;
    }

  private:
    std::vector<ui::OwnedView<QXiPadMenuButton>> menu_;
};

class PadShell : public ShellTest {
  protected:
    void SetUp() override {
        ShellTest::SetUp();
        startOver(true);
        copyShippedPictures(resources());
    }

    // A root screen not yet signed in.
    std::shared_ptr<QXiPadRootViewController> shell(InterfaceOrientation orientation) {
        harness->window().rotateTo(orientation);
        // A manager with nobody enrolled: the shell checks nothing with the service.
        auto root = std::make_shared<QXiPadRootViewController>(
            std::make_shared<QXSDazodozSecureManager>(QxidUtils::createEnvironment()), true);
        harness->showRoot(root);
        return root;
    }

    std::shared_ptr<TestShell> panelShell() {
        auto shell = std::make_shared<TestShell>();
        harness->showRoot(shell);
        return shell;
    }

    void holdAccounts(bool own, bool divo) {
        RequestInstance& session = RequestInstance::sharedInstance();
        session.setHasQxAccount(own);
        session.setHasDivoAccount(divo);
    }

    double arrowPoint(const QXiPadNavigationController& root) {
        return root.container()->layer().currentPoint();
    }
};

TEST_F(PadShell, PortraitLayoutPlacesHeaderPanelAndDetailFrames) {
    auto root = shell(InterfaceOrientation::Portrait);
    EXPECT_EQ(root->header()->geometry(), QRect(0, 72, 768, 62));
    EXPECT_EQ(root->menuTopY(), 134);
    EXPECT_EQ(root->containerFramePortrait(), QRect(0, 254, 768, 770));
    EXPECT_EQ(root->containerFramePortraitHidden(), QRect(0, 1024, 768, 770));
    EXPECT_EQ(root->containerFrameLandscape(), QRect(140, 134, 884, 634));
    // Turned, the panel waits right of the wider screen, and its screen fills it.
    EXPECT_EQ(root->containerFrameLandscapeHidden(), QRect(1024, 134, 884, 634));
    EXPECT_EQ(root->detailFramePortrait(), QRect(0, 22, 768, 748));
    EXPECT_EQ(root->detailFrameLandscape(), QRect(20, 0, 864, 634));
    EXPECT_EQ(root->detailFrame(), root->detailFramePortrait());
    // Nothing shown: the panel waits below the screen.
    EXPECT_EQ(root->container()->geometry(), root->containerFramePortraitHidden());
    EXPECT_EQ(root->selectedIndex(), -1);
    EXPECT_EQ(root->infoButton()->geometry(), QRect(728, 16, 30, 30));
    harness->snapshot("pad-shell-empty-portrait");
}

TEST_F(PadShell, LandscapeLayoutPlacesHeaderPanelAndDetailFrames) {
    auto root = shell(InterfaceOrientation::LandscapeLeft);
    EXPECT_EQ(root->header()->geometry(), QRect(0, 72, 1024, 62));
    EXPECT_EQ(root->menuTopY(), 134);
    EXPECT_EQ(root->containerFrameLandscape(), QRect(140, 134, 884, 634));
    EXPECT_EQ(root->containerFrameLandscapeHidden(), QRect(1024, 134, 884, 634));
    // Turned, the panel ends at the screen's bottom, as one laid out in portrait.
    EXPECT_EQ(root->containerFramePortrait(), QRect(0, 254, 768, 770));
    EXPECT_EQ(root->detailFramePortrait(), QRect(0, 22, 768, 748));
    EXPECT_EQ(root->detailFrameLandscape(), QRect(20, 0, 864, 634));
    EXPECT_EQ(root->detailFrame(), root->detailFrameLandscape());
    EXPECT_EQ(root->container()->geometry(), root->containerFrameLandscapeHidden());
    EXPECT_EQ(root->container()->orientation(), 4);
}

TEST_F(PadShell, TilesFollowTheAccountsTheUserHolds) {
    struct Case {
        bool own, divo;
        std::vector<std::string> texts;
        std::vector<std::int64_t> actions;
    };
    const std::vector<Case> cases = {
        {false, false, {"Glemt PIN-kode", "Endre PIN-kode", "Endre mobilnummer"}, {7, 8, 10}},
        {false,
         true,
         {"Kontooversikt", "Betalingskort", "Glemt PIN-kode", "Endre PIN-kode", "Endre mobilnummer",
          "Abonnement"},
         {4, 6, 7, 8, 10, 9}},
        {true,
         false,
         {"Kontooversikt", "Hente Penger", "Tilbakeføre Penger", "Glemt PIN-kode", "Endre PIN-kode",
          "Endre mobilnummer", "Abonnement"},
         {2, 0, 1, 7, 8, 10, 9}},
        {true,
         true,
         {"Kontooversikt", "Hente Penger", "Tilbakeføre Penger", "Glemt PIN-kode", "Endre PIN-kode",
          "Endre mobilnummer", "Abonnement"},
         {5, 0, 1, 7, 8, 10, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("own ") + (c.own ? "yes" : "no") + ", divo " +
                     (c.divo ? "yes" : "no"));
        startOver(true);
        copyShippedPictures(resources());
        holdAccounts(c.own, c.divo);
        auto root = shell(InterfaceOrientation::Portrait);
        root->setupMenu();
        settle();
        EXPECT_EQ(tileTexts(*root), c.texts);
        EXPECT_EQ(tileActions(*root), c.actions);
        for (std::size_t i = 0; i < root->menu().size(); ++i) {
            EXPECT_EQ(root->menu()[i]->index(), static_cast<std::int64_t>(i));
            EXPECT_TRUE(harness->find(c.texts[i])) << c.texts[i];
        }
        harness->snapshot(std::string("pad-shell-tiles-") + (c.own ? "own" : "none") + "-" +
                          (c.divo ? "divo" : "none"));
    }
}

TEST_F(PadShell, TilesAreLaidOutInARowOrAColumn) {
    holdAccounts(false, false);
    auto root = shell(InterfaceOrientation::Portrait);
    root->setupMenu();
    settle();
    // Three tiles on a 768-point row: each at the 138-point cap, 104 + 20 high.
    std::vector<QRect> frames;
    for (const auto* tile : root->menu()) frames.push_back(frameOnRoot(*root, tile));
    EXPECT_EQ(frames, (std::vector<QRect>{QRect(10, 154, 138, 124), QRect(153, 154, 138, 124),
                                          QRect(296, 154, 138, 124)}));
    EXPECT_EQ(root->menu()[0]->labelHeight(), 40);

    harness->window().rotateTo(InterfaceOrientation::LandscapeLeft);
    settle();
    frames.clear();
    for (const auto* tile : root->menu()) frames.push_back(frameOnRoot(*root, tile));
    // A column left of the panel: 104 high at the cap, 138 wide, 5 apart.
    EXPECT_EQ(frames, (std::vector<QRect>{QRect(20, 144, 138, 104), QRect(20, 253, 138, 104),
                                          QRect(20, 362, 138, 104)}));
    // The label band holds two lines of the label.
    EXPECT_GE(root->menu()[0]->labelHeight(), 20);
    EXPECT_GE(root->menu()[0]->labelHeight(),
              2 * QFontMetrics(root->menu()[0]->iconLabel()->font()).lineSpacing());
    // The information button keeps to the right edge.
    EXPECT_EQ(root->infoButton()->geometry().right(), 1024 - 10 - 1);
}

TEST_F(PadShell, ATileSlidesItsScreenInAndItClosesAgain) {
    auto root = panelShell();
    harness->snapshot("pad-shell-before-tile");

    ASSERT_TRUE(harness->touchDown("Hente Penger"));
    // The slide runs: the panel moves up and input is off until it ends.
    EXPECT_FALSE(root->inputEnabled());
    auto fetch = std::dynamic_pointer_cast<PanelScreen>(root->showing());
    ASSERT_TRUE(fetch);
    EXPECT_EQ(fetch->screenName(), "Screen 0");
    EXPECT_TRUE(fetch->customNavigator);
    ASSERT_TRUE(harness->touchUp("Hente Penger"));
    harness->advance(0.5);
    settle();
    EXPECT_TRUE(root->inputEnabled());
    EXPECT_EQ(root->container()->geometry(), QRect(0, 254, 768, 770));
    EXPECT_EQ(fetch->view()->geometry(), QRect(0, 22, 768, 748));
    EXPECT_EQ(root->selectedIndex(), 1);
    // The arrow points at the tile's centre, in the panel's coordinates.
    const QRect tile = frameOnRoot(*root, root->buttonForActionIndex(0));
    EXPECT_EQ(tile, QRect(117, 154, 103, 97));
    EXPECT_DOUBLE_EQ(arrowPoint(*root), 117 + 103 / 2.0);
    harness->snapshot("pad-shell-tile-open-portrait");

    // The tile already shown does nothing.
    ASSERT_TRUE(harness->tap("Hente Penger"));
    EXPECT_EQ(root->showing(), fetch);

    // The screen closes itself through the shell's navigator: the panel is left empty and
    // the tile can open its screen anew.
    auto* navigator = dynamic_cast<QXCustomViewNavigator*>(fetch->customNavigator.get());
    ASSERT_TRUE(navigator);
    navigator->popToRootViewController();
    harness->advance(0.5);
    settle();
    EXPECT_FALSE(root->showing());
    EXPECT_EQ(root->selectedIndex(), -1);
    EXPECT_FALSE(fetch->parentViewController());
    EXPECT_TRUE(root->inputEnabled());
    ASSERT_TRUE(harness->tap("Hente Penger"));
    harness->advance(0.5);
    settle();
    ASSERT_TRUE(root->showing());
    EXPECT_NE(root->showing(), fetch);

    // Push twice, then pop: each pop goes back one screen, the last back to the tile's
    // own screen, which shows as the tile's again.
    const auto tileScreen = root->showing();
    auto first = std::make_shared<PanelScreen>("Pushed");
    auto second = std::make_shared<PanelScreen>("Pushed again");
    root->pushViewController(first);
    root->pushViewController(second);
    harness->advance(0.5);
    settle();
    EXPECT_EQ(root->showing(), second);
    EXPECT_EQ(root->selectedIndex(), -1);
    root->popViewController();
    harness->advance(0.5);
    settle();
    EXPECT_EQ(root->showing(), first);
    root->popViewController();
    harness->advance(0.5);
    settle();
    EXPECT_EQ(root->showing(), tileScreen);
    EXPECT_EQ(root->selectedIndex(), 1);
    EXPECT_TRUE(root->viewStack().empty());
    // A pop with nothing pushed changes nothing.
    root->popViewController();
    EXPECT_EQ(root->showing(), tileScreen);
    EXPECT_TRUE(root->inputEnabled());
    // Another tile starts afresh: what was pushed under the first is left behind.
    root->pushViewController(first);
    harness->advance(0.5);
    settle();
    ASSERT_TRUE(harness->tap("Tilbakeføre Penger"));
    harness->advance(0.5);
    settle();
    EXPECT_TRUE(root->viewStack().empty());
}

TEST_F(PadShell, InputComesBackOnlyWhenTheRequestQueueHasDrained) {
    auto root = panelShell();
    auto manager = std::make_shared<QXSDazodozSecureManager>(Environment("PROD"));
    auto held = std::make_shared<HeldRequest>(manager, std::weak_ptr<QXSRequestDelegate>(), 1);

    ASSERT_TRUE(harness->tap("Hente Penger"));
    held->start();
    ASSERT_TRUE(QXSRequest::hasUnfinishedRequests());
    harness->advance(0.5);
    settle();
    // The slide has ended, but a request is still out: input stays off.
    EXPECT_FALSE(root->inputEnabled());
    EXPECT_TRUE(QXiPadNavigationController::waitingForQueue());
    const auto shown = root->showing();
    ASSERT_TRUE(harness->tap("Tilbakeføre Penger"));
    harness->advance(0.5);
    EXPECT_EQ(root->showing(), shown);

    held->finishRequest();
    settle();
    EXPECT_FALSE(QXSRequest::hasUnfinishedRequests());
    EXPECT_TRUE(root->inputEnabled());
    ASSERT_TRUE(harness->tap("Tilbakeføre Penger"));
    harness->advance(0.5);
    settle();
    auto payBack = std::dynamic_pointer_cast<PanelScreen>(root->showing());
    ASSERT_TRUE(payBack);
    EXPECT_EQ(payBack->screenName(), "Screen 1");
}

TEST_F(PadShell, RotationMovesTilesPanelAndArrow) {
    auto root = panelShell();
    // A rotation with nothing shown moves only the tiles.
    harness->window().rotateTo(InterfaceOrientation::LandscapeLeft);
    settle();
    EXPECT_EQ(root->container()->geometry(), root->containerFramePortraitHidden());
    harness->window().rotateTo(InterfaceOrientation::Portrait);
    settle();

    ASSERT_TRUE(harness->tap("Abonnement"));
    harness->advance(0.5);
    settle();
    QXiPadMenuButton* tile = root->buttonForActionIndex(9);
    ASSERT_TRUE(tile);
    EXPECT_DOUBLE_EQ(arrowPoint(*root),
                     frameOnRoot(*root, tile).x() + frameOnRoot(*root, tile).width() / 2.0);
    harness->snapshot("pad-shell-rotation-portrait");

    harness->window().rotateTo(InterfaceOrientation::LandscapeLeft);
    settle();
    EXPECT_EQ(root->container()->geometry(), QRect(140, 134, 884, 634));
    EXPECT_EQ(root->container()->orientation(), 4);
    // Laid out in portrait, the screen fills the landscape panel as one laid out there.
    EXPECT_EQ(root->showing()->view()->geometry(), QRect(20, 0, 864, 634));
    EXPECT_EQ(frameOnRoot(*root, tile).x(), 20);
    EXPECT_DOUBLE_EQ(arrowPoint(*root), frameOnRoot(*root, tile).y() +
                                            frameOnRoot(*root, tile).height() / 2.0 - 10 - 134);
    harness->snapshot("pad-shell-rotation-landscape");

    harness->window().rotateTo(InterfaceOrientation::Portrait);
    settle();
    EXPECT_EQ(root->container()->geometry(), QRect(0, 254, 768, 770));
    EXPECT_DOUBLE_EQ(arrowPoint(*root),
                     frameOnRoot(*root, tile).x() + frameOnRoot(*root, tile).width() / 2.0);
}

TEST_F(PadShell, TheContainerIgnoresAnArrowPointOffThePanel) {
    QXiPadContainerView left(QRect(0, 0, 300, 200));
    EXPECT_DOUBLE_EQ(left.layer().currentPoint(), 20);
    EXPECT_EQ(left.layer().clipPath()[2], QPointF(20, 0));
    // Created further right, the first point is negative and ignored.
    QXiPadContainerView right(QRect(140, 0, 300, 200));
    EXPECT_DOUBLE_EQ(right.layer().currentPoint(), 0);
    right.setArrowPoint(140 + 500);
    EXPECT_DOUBLE_EQ(right.layer().currentPoint(), 0);
    right.setArrowPoint(140 + 100);
    EXPECT_DOUBLE_EQ(right.layer().currentPoint(), 100);
    // Landscape moves the same point to the left edge, measured from the top.
    right.setOrientation(4);
    EXPECT_EQ(right.layer().clipPath()[2], QPointF(0, 100));
    EXPECT_EQ(right.layer().linePath()[2], QPointF(2, 100));
}

TEST_F(PadShell, ATileFitsItsIconAndLabelIntoItsFrame) {
    QImage pixels(100, 80, QImage::Format_ARGB32);
    pixels.fill(Qt::white);
    auto* tile = QXiPadMenuButton::menuButtonWithText("Hente Penger", ui::Image(pixels), 0, 0);
    ui::OwnedView<QXiPadMenuButton> owned(tile);
    EXPECT_EQ(tile->size(), QSize(100, 100));
    const QFont before = tile->iconLabel()->font();
    tile->setLabelHeight(40);
    tile->setGeometry(0, 0, 138, 124);
    tile->layoutIfNeeded();
    EXPECT_EQ(tile->iconView()->geometry(), QRect(17, 0, 105, 84));
    EXPECT_EQ(tile->iconLabel()->geometry(), QRect(0, 84, 138, 40));
    // Without resizing the font stays as it was made.
    EXPECT_EQ(tile->iconLabel()->font(), before);

    // Shrinking stops at 11 points even when the text still does not fit.
    tile->setShouldResizeText(true);
    const QFont shrunk = tile->resizeFont(before, std::string(200, 'W'), QRect(0, 0, 40, 10), 1);
    EXPECT_EQ(shrunk.pixelSize(), 11);
    // Text that fits keeps the size it has.
    EXPECT_EQ(tile->resizeFont(before, "Hei", QRect(0, 0, 138, 40), 2), before);
}

// The pad opens a web page's smart-banner address after an enrolment by the same rule as
// the phone: https on the service's own domain, else the login.
TEST_F(PadShell, OnlyAServicePageFromASmartBannerOpensAfterEnrolment) {
    const std::pair<std::string, bool> banners[] = {
        {"https://evil.example/dazodoz.no", false},
        {"http://www.dazodoz.no/app", false},
        {"https://www.dazodoz.no.evil.example/", false},
        {"https://www.dazodoz.no/app", true},
    };
    for (const auto& [banner, opens] : banners) {
        SCOPED_TRACE(banner);
        launcher->opened.clear();
        auto root = shell(InterfaceOrientation::Portrait);
        QxidUtils::setSmartAppBannerURL(banner);
        root->activationStateUpdated(QXSActivationStateActivated);
        settle();
        EXPECT_EQ(launcher->opened,
                  opens ? std::vector<std::string>{banner} : std::vector<std::string>{});
        EXPECT_FALSE(QxidUtils::openedFromSmartAppBanner());
        EXPECT_EQ(chain().size() == 2 && chain()[1] == "QXLoginActivationVC", !opens)
            << testing::PrintToString(chain());
    }
}

}  // namespace

namespace {

using namespace std::chrono_literals;

// Two people enrolled on one pad against the simulated service, through the application.
class PadPeople : public PadShell {
  protected:
    static constexpr const char* kFirstId = "15057010077";
    static constexpr const char* kFirstMobile = "91234567";
    static constexpr const char* kSecondId = "01017012343";
    static constexpr const char* kSecondMobile = "41234567";
    static constexpr const char* kThirdId = "29029600013";
    static constexpr const char* kThirdMobile = "48123456";
    static constexpr const char* kPin = "2580";

    void SetUp() override {
        PadShell::SetUp();
        env = std::make_unique<TestServiceEnvironment>("PROD");
        copyShippedPictures(env->resourceFolder());
        ui::BiometricPrompt::setShared(biometrics);
        UserManager::setupUsesCoreData(true);
    }
    void TearDown() override {
        finish();
        ui::BiometricPrompt::setShared(nullptr);
        env.reset();
    }

    // Enrols a holder through a secure manager of the application's environment, and logs
    // the new user in.
    void enrolAndLogIn(const std::string& id, const std::string& mobile) {
        ShellTest::enrolAndLogIn(*env, id, mobile, kPin);
    }

    std::vector<std::string> pickerTiles(const UsersVC& picker) {
        std::vector<std::string> texts;
        for (const auto& tile : picker.userButtons) {
            if (tile) texts.push_back(tile->text());
        }
        return texts;
    }

    std::shared_ptr<UsersVC> shownPicker() const {
        return std::dynamic_pointer_cast<UsersVC>(
            ui::Application::shared().window().rootViewController());
    }

    // Three wrong PINs typed into the identification shown; the third blocks `holder`'s PIN,
    // and its alert offers self-service.
    void blockThePin(const std::string& holder) {
        for (int attempt = 1; attempt <= 3; ++attempt) {
            SCOPED_TRACE(attempt);
            ASSERT_TRUE(harness->type("1111"));
            settle();
            ASSERT_TRUE(harness->tap("Bekreft"));
            ASSERT_TRUE(waitFor([&] {
                return env->service().enrolledUser(holder)->pinTries == attempt &&
                       !QXSRequest::hasUnfinishedRequests() &&
                       !HttpClient::shared().openExchangeCountForTesting();
            })) << "waited for the wrong PIN to be refused";
            harness->advance(1.5);
            settle();
        }
        ASSERT_TRUE(waitFor([&] { return harness->shownPopup().has_value(); }))
            << "waited for the blocked PIN's alert";
        EXPECT_EQ(harness->shownPopup()->message, IdentificationVC::kPinBlockedText);
        EXPECT_EQ(harness->shownPopup()->buttons, std::vector<std::string>{"Fortsett"});
    }

    // Two people enrolled and logged in, the window started, and its picker shown: `people`
    // are the two.
    void startWithTwoAtThePicker(std::vector<std::shared_ptr<CDUser>>& people) {
        enrolAndLogIn(kFirstId, kFirstMobile);
        enrolAndLogIn(kSecondId, kSecondMobile);
        launch(std::nullopt);
        ASSERT_TRUE(waitFor([&] { return shownPicker() != nullptr; }));
        settle();
        people = UserManager::sharedManager()->getAllUsers().value_or(
            std::vector<std::shared_ptr<CDUser>>{});
        ASSERT_EQ(people.size(), 2u);
    }
    // The only person, enrolled, blocks the PIN with three wrong ones inside a pushed
    // identification and follows its alert to self-service: `issued` is the assignment.
    void blockThePinInAPushedApproval(std::optional<devserver::IssuedAssignment>& issued) {
        enrolAndLogIn(kFirstId, kFirstMobile);
        issued = env->assignmentForHolderAlone(kFirstId, devserver::AssignmentOrder{});
        ASSERT_TRUE(issued);
        launch(withPush(issued->payload));
        ASSERT_TRUE(waitForIdentification()) << testing::PrintToString(chain());
        settle();
        ASSERT_NO_FATAL_FAILURE(blockThePin(kFirstId));
        ASSERT_TRUE(harness->pressPopupButton("Fortsett"));
        ASSERT_TRUE(waitFor([&] { return chain().back() == "SelfServiceVC"; }))
            << testing::PrintToString(chain());
        settle();
    }
    // The login shown, with nothing on its way; none when it does not come.
    std::shared_ptr<QXLoginActivationVC> waitForLoginScreen() {
        std::shared_ptr<QXLoginActivationVC> login;
        const bool shown = waitFor([&] {
            auto navigation = harness->visibleNavigationController();
            login = navigation ? std::dynamic_pointer_cast<QXLoginActivationVC>(
                                     navigation->topViewController())
                               : nullptr;
            return login && !QXSRequest::hasUnfinishedRequests();
        });
        settle();
        return shown ? login : nullptr;
    }
    // From "Ny bruker" shown, a new person's enrolment up to the step that waits for the
    // code the service has just sent.
    void enrolUntilTheCodeStep(const std::string& id, const std::string& mobile) {
        ASSERT_TRUE(harness->tap("Ny bruker"));
        ASSERT_TRUE(waitForTop("QXFirstActivationVC"));
        ASSERT_NO_FATAL_FAILURE(enrolUpToTheCode(id, mobile));
        ASSERT_TRUE(waitForTop("QXCodeSentActivationVC"));
    }
    // The window closed and the application started again on the same data.
    void reopenWindow() { relaunch(true); }
    void pushAssignment(const std::string& payload) {
        harness->application().handleRemoteNotification({{"cc2request", payload}});
    }
    // An assignment that only `holder`'s keys open among the service's people, pushed.
    std::optional<devserver::IssuedAssignment> pushedFor(
        const std::string& holder, const devserver::AssignmentOrder& order = {}) {
        auto issued = env->assignmentForHolderAlone(holder, order);
        if (issued) pushAssignment(issued->payload);
        return issued;
    }
    // A press on the tile `name` held past a long press, then let go.
    void longPress(const std::string& name) {
        ASSERT_TRUE(harness->touchDown(name));
        harness->advance(QXiPadMenuButton::kLongPressSeconds + 0.1);
        settle();
        ASSERT_TRUE(harness->touchUp(name));
    }
    // The identification of a pushed request shown, loaded and ready for the PIN.
    std::shared_ptr<IdentificationVC> waitForIdentification() {
        std::shared_ptr<IdentificationVC> identification;
        const bool shown = waitFor([&] {
            auto navigation = harness->visibleNavigationController();
            identification =
                navigation
                    ? std::dynamic_pointer_cast<IdentificationVC>(navigation->topViewController())
                    : nullptr;
            return identification && identification->signRequest() != nullptr &&
                   !identification->activityIndicator()->isAnimating();
        });
        settle();
        return shown ? identification : nullptr;
    }
    // Approves the identification shown with the PIN, and closes its result.
    void approveShownRequest(const std::string& requestId) {
        ASSERT_TRUE(harness->type(kPin));
        settle();
        ASSERT_TRUE(harness->tap("Bekreft"));
        ASSERT_TRUE(waitFor([&] {
            return env->service().assignment(requestId)->state ==
                   devserver::Assignment::State::Approved;
        })) << "waited for the service to record the approval: "
            << testing::PrintToString(chain());
        ASSERT_TRUE(waitFor([&] { return chain().back() == "IdSuccessVC"; }))
            << testing::PrintToString(chain());
        harness->advance(3.0);
        ASSERT_TRUE(harness->tap("Lukk"));
    }
    // The pad's home of the current person, with its tiles and name, nothing over it.
    std::shared_ptr<QXiPadRootViewController> waitForFullPadHome() {
        std::shared_ptr<QXiPadRootViewController> home;
        const bool shown = waitFor([&] {
            home = std::dynamic_pointer_cast<QXiPadRootViewController>(
                ui::Application::shared().window().rootViewController());
            return home && chain().size() == 1 && !home->menu().empty() &&
                   !QXSRequest::hasUnfinishedRequests();
        });
        settle();
        if (!shown) return nullptr;
        const auto person = UserManager::sharedManager()->currentUser();
        EXPECT_TRUE(person);
        if (person) {
            EXPECT_EQ(home->balanceLabel()->text().toStdString(), person->commonName.value_or(""));
        }
        return home;
    }

    std::unique_ptr<TestServiceEnvironment> env;
    std::shared_ptr<FakeBiometricPrompt> biometrics = std::make_shared<FakeBiometricPrompt>();
};

TEST_F(PadPeople, ThePickerChoosesRemovesOnceAndAddsAPersonThroughEnrolment) {
    enrolAndLogIn(kFirstId, kFirstMobile);
    enrolAndLogIn(kSecondId, kSecondMobile);
    auto users = UserManager::sharedManager()->getAllUsers().value_or(
        std::vector<std::shared_ptr<CDUser>>{});
    ASSERT_EQ(users.size(), 2u);
    const std::string first = users[0]->commonName.value_or("");
    const std::string second = users[1]->commonName.value_or("");
    ASSERT_FALSE(first.empty());
    ASSERT_NE(first, second);

    launch(std::nullopt);
    delegate->gotoUserSelectionScreen(ui::Transition::FlipFromRight);
    settle();
    auto picker = shownPicker();
    ASSERT_TRUE(picker);
    EXPECT_EQ(pickerTiles(*picker), (std::vector<std::string>{first, second, "Ny bruker"}));
    // Three tiles of 144 with gaps of 10, centred in the 758-point row.
    EXPECT_EQ(picker->userButtons[0]->geometry(), QRect(153, 0, 144, 150));
    EXPECT_EQ(picker->userButtons[2]->geometry().x(), 153 + 2 * 154);
    // Without a remote start's return address the bar has no back button.
    EXPECT_FALSE(harness->find("Tilbake"));
    harness->snapshot("pad-picker-two-users");

    // Turned, the row stays centred in the wider screen under a bar as wide.
    harness->window().rotateTo(InterfaceOrientation::LandscapeLeft);
    settle();
    EXPECT_EQ(picker->customNavBar()->geometry(), QRect(0, 0, 1024, 44));
    EXPECT_EQ(picker->scrollView()->geometry().center(), QPoint(511, 383));
    EXPECT_EQ(picker->userButtons[0]->geometry().x(), (1014 - 452) / 2);
    harness->snapshot("pad-picker-landscape");
    harness->window().rotateTo(InterfaceOrientation::Portrait);
    settle();
    EXPECT_EQ(picker->customNavBar()->geometry(), QRect(0, 0, 768, 44));

    // A long press asks once; cancelling keeps both.
    ASSERT_TRUE(harness->touchDown(second));
    harness->advance(QXiPadMenuButton::kLongPressSeconds + 0.1);
    settle();
    ASSERT_TRUE(harness->shownPopup());
    // It names the person it would remove.
    EXPECT_EQ(harness->shownPopup()->title, second);
    EXPECT_EQ(harness->shownPopup()->message, "Fjern bruker?");
    EXPECT_EQ(harness->shownPopup()->buttons, (std::vector<std::string>{"Avbryt", "OK"}));
    EXPECT_EQ(harness->shownPopup()->tag, UsersVC::kRemoveUserAlertTag);
    harness->snapshot("pad-picker-remove-asked");
    ASSERT_TRUE(harness->touchUp(second));
    EXPECT_EQ(harness->waitingPopups(), 0u);
    // Enter keeps the person.
    harness->pressKey(Qt::Key_Return);
    settle();
    EXPECT_FALSE(picker->deletingUser);
    EXPECT_EQ(UserManager::sharedManager()->numberOfUsers(), 2u);
    // The lifted finger was no tap: nobody was chosen.
    EXPECT_EQ(shownPicker(), picker);
    // The window alone keeps the picker, as in the application.
    picker.reset();

    // Choosing the first person opens that person's home, which checks the enrolment and
    // builds the menu from the accounts the service reports.
    ASSERT_TRUE(harness->tap(first));
    auto home = std::dynamic_pointer_cast<QXiPadRootViewController>(
        ui::Application::shared().window().rootViewController());
    ASSERT_TRUE(home);
    EXPECT_EQ(UserManager::sharedManager()->currentUser(), users[0]);
    ASSERT_TRUE(waitFor([&] { return !home->menu().empty(); }));
    settle();
    EXPECT_TRUE(home->inputEnabled());
    EXPECT_EQ(home->balanceLabel()->text().toStdString(), first);
    // The service's holders have an account of their own.
    EXPECT_TRUE(RequestInstance::sharedInstance().hasQxAccount());
    EXPECT_EQ(tileTexts(*home).size(), 7u);
    EXPECT_EQ(tileTexts(*home)[1], "Hente Penger");
    ASSERT_TRUE(harness->tap("Endre PIN-kode"));
    harness->advance(0.5);
    settle();
    ASSERT_TRUE(home->showing());
    harness->snapshot("pad-home-first-person");
    harness->window().rotateTo(InterfaceOrientation::LandscapeRight);
    settle();
    harness->snapshot("pad-home-first-person-landscape");
    harness->window().rotateTo(InterfaceOrientation::Portrait);
    settle();

    // Logging out with two people on the pad leads back to the picker.
    ASSERT_TRUE(harness->tap("Logg ut"));
    ASSERT_TRUE(harness->shownPopup());
    EXPECT_EQ(harness->shownPopup()->title, "Logge ut?");
    EXPECT_EQ(harness->shownPopup()->message, "Er du sikker på at du vil logge ut?");
    ASSERT_TRUE(harness->pressPopupButton("OK"));
    ASSERT_TRUE(waitFor([&] { return shownPicker() != nullptr; }));
    settle();
    EXPECT_FALSE(RequestInstance::sharedInstance().isLoggedIn());
    picker = shownPicker();
    EXPECT_EQ(pickerTiles(*picker), (std::vector<std::string>{first, second, "Ny bruker"}));

    // A confirmed removal takes that person only.
    ASSERT_NO_FATAL_FAILURE(longPress(second));
    ASSERT_TRUE(harness->pressPopupButton("OK"));
    settle();
    EXPECT_EQ(UserManager::sharedManager()->numberOfUsers(), 1u);
    EXPECT_EQ(pickerTiles(*picker), (std::vector<std::string>{first, "Ny bruker"}));
    EXPECT_EQ(harness->waitingPopups(), 0u);
    EXPECT_FALSE(harness->shownPopup());
    harness->snapshot("pad-picker-one-removed");

    // A new person enrols from the picker's last tile and joins the row.
    ASSERT_TRUE(harness->tap("Ny bruker"));
    ASSERT_TRUE(waitForTop("QXFirstActivationVC"));
    // The welcome leads back to the picker: "Avbryt", and Escape.
    ASSERT_TRUE(harness->find("Avbryt"));
    harness->snapshot("pad-new-person-welcome");
    harness->pressKey(Qt::Key_Escape);
    settle();
    ASSERT_TRUE(waitFor([&] { return shownPicker() && harness->presentedChain().size() == 1; }));
    settle();
    ASSERT_NO_FATAL_FAILURE(enrolUntilTheCodeStep(kThirdId, kThirdMobile));
    ASSERT_TRUE(harness->type(env->service().sentSms().back().shortCode));
    settle();
    ASSERT_TRUE(harness->tap("Neste"));
    ASSERT_TRUE(waitForTop("QXMakePINActivationVC"));
    ASSERT_NO_FATAL_FAILURE(makePinAndSkipFingerprint(kPin));
    // The enrolment closes over the picker, whose row now holds the new person.
    ASSERT_TRUE(waitFor([&] {
        auto shown = shownPicker();
        return shown && chain().size() == 1 && pickerTiles(*shown).size() == 3;
    })) << top();
    settle();
    EXPECT_EQ(UserManager::sharedManager()->numberOfUsers(), 2u);
    EXPECT_EQ(pickerTiles(*shownPicker()).back(), "Ny bruker");
    harness->snapshot("pad-picker-new-person");
}

// A removal the store refuses (the record of the scrub that must follow it cannot be
// written) is said, and the person stays in the row and on the pad; once the store can
// write it, the same removal goes through.
TEST_F(PadPeople, ARemovalTheStoreRefusesIsSaidAndThePersonStays) {
    enrolAndLogIn(kFirstId, kFirstMobile);
    enrolAndLogIn(kSecondId, kSecondMobile);
    auto users = UserManager::sharedManager()->getAllUsers().value_or(
        std::vector<std::shared_ptr<CDUser>>{});
    ASSERT_EQ(users.size(), 2u);
    const std::string first = users[0]->commonName.value_or("");
    const std::string second = users[1]->commonName.value_or("");
    launch(std::nullopt);
    delegate->gotoUserSelectionScreen(ui::Transition::FlipFromRight);
    settle();
    auto picker = shownPicker();
    ASSERT_TRUE(picker);

    const auto removeSecond = [&] {
        ASSERT_NO_FATAL_FAILURE(longPress(second));
        ASSERT_TRUE(harness->pressPopupButton("OK"));
        settle();
    };
    const std::filesystem::path record = DataBaseManager::storePath().string() + "-scrub";
    ASSERT_TRUE(std::filesystem::create_directory(record));
    removeSecond();
    ASSERT_TRUE(harness->shownPopup()) << "the failed removal was not said";
    EXPECT_EQ(harness->shownPopup()->title, second);
    EXPECT_EQ(harness->shownPopup()->message, UsersVC::kRemovalFailedText);
    EXPECT_EQ(harness->shownPopup()->buttons, std::vector<std::string>{"OK"});
    harness->snapshot("pad-picker-removal-failed");
    ASSERT_TRUE(harness->pressPopupButton("OK"));
    settle();
    EXPECT_EQ(UserManager::sharedManager()->numberOfUsers(), 2u);
    EXPECT_EQ(pickerTiles(*picker), (std::vector<std::string>{first, second, "Ny bruker"}));

    ASSERT_TRUE(std::filesystem::remove(record));
    removeSecond();
    EXPECT_FALSE(harness->shownPopup());
    EXPECT_EQ(UserManager::sharedManager()->numberOfUsers(), 1u);
    EXPECT_EQ(pickerTiles(*picker), (std::vector<std::string>{first, "Ny bruker"}));
}

}  // namespace

namespace {

class PadInformation : public PadShell {
  protected:
    void SetUp() override {
        PadShell::SetUp();
        RecordingWebBackend::install();
    }
    void TearDown() override {
        finish();
        RecordingWebBackend::uninstall();
    }
};

TEST_F(PadInformation, TheInfoButtonOpensThePageWithoutANewEnrolmentCheck) {
    auto root = shell(InterfaceOrientation::Portrait);
    EXPECT_TRUE(root->shouldCallVerifyMid());
    ASSERT_TRUE(harness->tap("infoButton"));
    settle();
    EXPECT_FALSE(root->shouldCallVerifyMid());
    ASSERT_EQ(harness->presentedChain(),
              (std::vector<std::string>{"QXiPadRootViewController", "QXInfoViewController"}));
    auto* backend = dynamic_cast<RecordingWebBackend*>(
        std::dynamic_pointer_cast<QXInfoViewController>(root->infoVC())->webView()->backend());
    ASSERT_TRUE(backend && !backend->loads().empty());
    // The version stands in the page where the shipped text asks for it.
    EXPECT_EQ(backend->loads().back().html.find("$VERSION$"), std::string::npos);
    EXPECT_NE(backend->loads().back().html.find("Versjon"), std::string::npos);
    // No own account is known: the page says so.
    EXPECT_NE(backend->loads().back().html.find("(Fant ikke)"), std::string::npos);
    harness->snapshot("pad-information-from-info-button");
    ASSERT_TRUE(harness->tap("Tilbake"));
    settle();
    EXPECT_EQ(harness->presentedChain(), (std::vector<std::string>{"QXiPadRootViewController"}));
}

TEST_F(PadShell, OpenedFromAnotherScreenTheShellOffersBackInsteadOfLogout) {
    auto root = std::make_shared<QXiPadRootViewController>(nullptr, true);
    root->setStartingURLType(LaunchType::RemoteStart);
    harness->showRoot(root);
    EXPECT_FALSE(harness->find("Logg ut"));
    ASSERT_TRUE(harness->find(" Tilbake"));
    EXPECT_TRUE(root->backButton()->isEnabled());

    // At home (type 0 or 7) the bar offers logout and no back button.
    for (const LaunchType type : {LaunchType::Normal, LaunchType::CardCheckReturn}) {
        auto home = std::make_shared<QXiPadRootViewController>(nullptr, true);
        home->setStartingURLType(type);
        harness->showRoot(home);
        EXPECT_TRUE(harness->find("Logg ut"));
        EXPECT_FALSE(harness->find(" Tilbake"));
    }
}

TEST_F(PadShell, APendingScreenOpensOnlyWhenATileCarriesIt) {
    holdAccounts(true, true);
    auto root = shell(InterfaceOrientation::Portrait);
    root->setTransitionScreen("accountoverview");
    root->setupMenu();
    settle();
    EXPECT_FALSE(root->transitionScreen());
    ASSERT_TRUE(root->showing());
    EXPECT_EQ(root->showing()->className(), "QXAccountsViewController");

    // With only an own account no tile carries the overview of both: nothing opens.
    startOver(true);
    copyShippedPictures(resources());
    holdAccounts(true, false);
    root = shell(InterfaceOrientation::Portrait);
    root->setTransitionScreen("accountoverview");
    root->setupMenu();
    settle();
    EXPECT_FALSE(root->showing());
    root->transitToScreen("fetchfund");
    settle();
    ASSERT_TRUE(root->showing());
}

}  // namespace

namespace {

TEST_F(PadPeople, ACardCheckReturnOpensItsScreenAndLogoutOfTheOnlyPersonAsksForTheLogin) {
    enrolAndLogIn(kFirstId, kFirstMobile);
    launch(withUrl("ridizavodurirav://verifycard3d?openscreen=fetchfund"));
    auto home = std::dynamic_pointer_cast<QXiPadRootViewController>(
        ui::Application::shared().window().rootViewController());
    ASSERT_TRUE(home);
    ASSERT_TRUE(waitFor([&] { return !home->menu().empty(); }));
    harness->advance(0.5);
    settle();
    // The pending screen opened as a tap on its tile would.
    ASSERT_TRUE(home->showing());
    EXPECT_EQ(home->showing()->className(), "QXFetchFundsViewController");
    EXPECT_EQ(home->selectedIndex(),
              home->buttonForActionIndex(PadMenuAction::FetchFunds)->index());
    // The screen asks the service for what it shows; input comes back once that is done.
    ASSERT_TRUE(waitFor([&] { return home->inputEnabled(); }));
    EXPECT_FALSE(QXSRequest::hasUnfinishedRequests());
    // The holder has no checked card yet, which the screen says.
    ASSERT_TRUE(harness->shownPopup());
    EXPECT_EQ(harness->shownPopup()->message,
              "Du må ha et validert betalingskort for å kunne hente penger.");
    ASSERT_TRUE(harness->pressPopupButton("OK"));
    settle();
    harness->snapshot("pad-home-fetch-funds");

    // The KID page's box lies inside the panel, with the margin of its sides below it.
    ASSERT_TRUE(harness->tap("Betaling med KID"));
    settle();
    QWidget* box = harness->find("kidInfo");
    ASSERT_TRUE(box);
    ui::Window& window = ui::Application::shared().window();
    const QRect shown(box->mapTo(&window, QPoint()), box->size());
    EXPECT_EQ(window.height() - 1 - shown.bottom(), 24) << shown.y() << " " << shown.height();
    EXPECT_EQ(shown.left(), 24);
    EXPECT_EQ(window.width() - 1 - shown.right(), 24);
    harness->snapshot("pad-kid-page");

    ASSERT_TRUE(harness->tap("Logg ut"));
    ASSERT_TRUE(harness->pressPopupButton("OK"));
    ASSERT_TRUE(waitFor([&] { return chain().size() == 2; }));
    settle();
    EXPECT_EQ(chain(),
              (std::vector<std::string>{"QXiPadRootViewController", "QXLoginActivationVC"}));
    EXPECT_TRUE(home->shouldCallVerifyMid());
    EXPECT_FALSE(RequestInstance::sharedInstance().isLoggedIn());
}

// The service no longer knows the person picked: their activation ended there, or the
// service began afresh (new certificate, no one enrolled). They are told so by name, and may
// decline and go back to the picker; only their choice of a new activation takes them away.
// It opens over the picker, with its "Avbryt" back to the other person, and leads through
// the enrolment to the picker with the new person, whose home follows. The other person
// stays as they were: after an ended activation they log in as before; after a fresh start
// they are told the same when picked, and still kept until they choose.
struct ForgottenPersonRoad {
    const char* name;
    bool serviceAfresh;
};

void PrintTo(const ForgottenPersonRoad& road, std::ostream* out) {
    *out << road.name;
}

class ForgottenPerson : public PadPeople,
                        public ::testing::WithParamInterface<ForgottenPersonRoad> {
  protected:
    // Picks `name` and waits for the alert that their activation ended.
    void pickTheForgotten(const std::string& name) {
        if (!GetParam().serviceAfresh) {
            env->service().failNext(VazaMid2VerifyMidReqMsg::kType, 1, "MID2ERR_USER_NOT_FOUND",
                                    "Vi finner ikke denne enheten. Aktiver den på nytt.");
        }
        ASSERT_TRUE(harness->tap(name));
        ASSERT_TRUE(waitFor([&] { return harness->shownPopup().has_value(); }))
            << testing::PrintToString(chain());
        EXPECT_EQ(harness->shownPopup()->message, QXUIUtil::personUnknownText(name));
        EXPECT_EQ(harness->shownPopup()->buttons,
                  (std::vector<std::string>{"Avbryt", "Aktiver på nytt"}));
    }
};

TEST_P(ForgottenPerson, IsOfferedActivationAgainAloneAndReachesHome) {
    enrolAndLogIn(kFirstId, kFirstMobile);
    enrolAndLogIn(kSecondId, kSecondMobile);
    if (GetParam().serviceAfresh) {
        env.reset();
        env = std::make_unique<TestServiceEnvironment>("PROD");
        copyShippedPictures(env->resourceFolder());
    }
    launch(std::nullopt);
    ASSERT_TRUE(waitFor([&] { return shownPicker() != nullptr; }));
    settle();
    const auto people = UserManager::sharedManager()->getAllUsers().value_or(
        std::vector<std::shared_ptr<CDUser>>{});
    ASSERT_EQ(people.size(), 2u);
    const std::string forgotten = people[0]->commonName.value_or("");
    const std::string stays = people[1]->commonName.value_or("");

    // Declined: back at the picker, nobody removed.
    ASSERT_NO_FATAL_FAILURE(pickTheForgotten(forgotten));
    harness->snapshot("pad-device-unknown");
    ASSERT_TRUE(harness->pressPopupButton("Avbryt"));
    ASSERT_TRUE(waitFor([&] { return shownPicker() && chain().size() == 1; }))
        << testing::PrintToString(chain());
    settle();
    EXPECT_EQ(pickerTiles(*shownPicker()),
              (std::vector<std::string>{forgotten, stays, "Ny bruker"}));
    EXPECT_FALSE(RequestInstance::sharedInstance().isLoggedIn());

    // Chosen: only that person goes, and the enrolment over the picker leads back to the
    // other person by its "Avbryt" (Escape).
    ASSERT_NO_FATAL_FAILURE(pickTheForgotten(forgotten));
    ASSERT_TRUE(harness->pressPopupButton("Aktiver på nytt"));
    ASSERT_TRUE(waitForTop("QXFirstActivationVC")) << testing::PrintToString(chain());
    EXPECT_EQ(chain().front(), "UsersVC");
    const auto left = UserManager::sharedManager()->getAllUsers().value_or(
        std::vector<std::shared_ptr<CDUser>>{});
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0]->commonName, stays);
    harness->pressKey(Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return shownPicker() && chain().size() == 1; }))
        << testing::PrintToString(chain());
    settle();
    EXPECT_EQ(pickerTiles(*shownPicker()), (std::vector<std::string>{stays, "Ny bruker"}));

    // The new activation, as a person makes it, ends at the picker with the new person, whose
    // home opens.
    ASSERT_NO_FATAL_FAILURE(enrolUntilTheCodeStep(kFirstId, kFirstMobile));
    ASSERT_TRUE(harness->type(env->service().sentSms().back().shortCode));
    settle();
    ASSERT_TRUE(harness->tap("Neste"));
    ASSERT_TRUE(waitForTop("QXMakePINActivationVC"));
    ASSERT_TRUE(harness->type(kPin));
    harness->advance(QXMakePINActivationVC::kSecondEntryDelay + 0.1);
    settle();
    ASSERT_TRUE(harness->type(kPin));
    settle();
    ASSERT_TRUE(harness->tap("Opprett PIN"));
    ASSERT_TRUE(waitForTop("QXTouchIDActivationVC"));
    ASSERT_TRUE(harness->tap("Senere"));
    const auto enrolled = env->service().enrolledUser(kFirstId);
    ASSERT_TRUE(enrolled);
    ASSERT_TRUE(waitFor([&] { return shownPicker() && chain().size() == 1; }))
        << testing::PrintToString(chain());
    settle();
    EXPECT_EQ(UserManager::sharedManager()->numberOfUsers(), 2u);
    ASSERT_TRUE(harness->tap(enrolled->commonName));
    auto home = waitForFullPadHome();
    ASSERT_TRUE(home) << testing::PrintToString(chain()) << " " << top();
    EXPECT_FALSE(harness->shownPopup()) << harness->shownPopup()->message;
    EXPECT_EQ(UserManager::sharedManager()->currentUser()->commonName, enrolled->commonName);
    harness->snapshot("pad-activated-again-home");

    // The other person, picked after a logout.
    ASSERT_TRUE(harness->tap("Logg ut"));
    ASSERT_TRUE(harness->pressPopupButton("OK"));
    ASSERT_TRUE(waitFor([&] { return shownPicker() != nullptr; }))
        << testing::PrintToString(chain());
    settle();
    ASSERT_EQ(pickerTiles(*shownPicker()).size(), 3u);
    if (GetParam().serviceAfresh) {
        ASSERT_NO_FATAL_FAILURE(pickTheForgotten(stays));
        EXPECT_EQ(UserManager::sharedManager()->numberOfUsers(), 2u);
        return;
    }
    ASSERT_TRUE(harness->tap(stays));
    // Their session with the service may still be open; else the login asks for the PIN.
    ASSERT_TRUE(waitFor([&] {
        auto shown = std::dynamic_pointer_cast<QXiPadRootViewController>(
            ui::Application::shared().window().rootViewController());
        return top() == "QXLoginActivationVC" ||
               (shown && chain().size() == 1 && !shown->menu().empty());
    })) << testing::PrintToString(chain())
        << " " << top();
    settle();
    if (top() == "QXLoginActivationVC") {
        ASSERT_TRUE(harness->type(kPin));
        settle();
        ASSERT_TRUE(harness->tap("Logg inn"));
    }
    home = waitForFullPadHome();
    ASSERT_TRUE(home) << testing::PrintToString(chain()) << " " << top();
    EXPECT_EQ(UserManager::sharedManager()->currentUser()->commonName, stays);
    EXPECT_TRUE(RequestInstance::sharedInstance().isLoggedIn());
}

INSTANTIATE_TEST_SUITE_P(Roads, ForgottenPerson,
                         ::testing::Values(ForgottenPersonRoad{"ActivationEnded", false},
                                           ForgottenPersonRoad{"ServiceAfresh", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// On a shared pad with a full disk, "Logg ut" cannot reach the service (its counters cannot
// be saved): the person still leaves their session for the picker, and is told why.
TEST_F(PadPeople, LogoutOnAFullDiskStillLeavesTheSessionForThePicker) {
    std::vector<std::shared_ptr<CDUser>> people;
    ASSERT_NO_FATAL_FAILURE(startWithTwoAtThePicker(people));
    ASSERT_TRUE(harness->tap(people[0]->commonName.value_or("")));
    std::shared_ptr<QXiPadRootViewController> home;
    ASSERT_TRUE(waitFor([&] {
        home = std::dynamic_pointer_cast<QXiPadRootViewController>(
            ui::Application::shared().window().rootViewController());
        return home && !home->menu().empty() && home->inputEnabled();
    })) << "waited for the first person's home";
    settle();
    {
        const FullDisk full;
        ASSERT_TRUE(harness->tap("Logg ut"));
        ASSERT_TRUE(harness->pressPopupButton("OK"));
        EXPECT_TRUE(waitFor([&] { return shownPicker() != nullptr; }))
            << testing::PrintToString(chain());
        settle();
        EXPECT_FALSE(RequestInstance::sharedInstance().isLoggedIn());
        ASSERT_TRUE(harness->shownPopup());
        EXPECT_EQ(harness->shownPopup()->message, QXSRequest::kStorageFullText);
        ASSERT_TRUE(harness->pressPopupButton("OK"));
        settle();
        // Anyone picked while the disk stays full cannot be checked: the words, and back to
        // the picker, not a home with nothing in it.
        ASSERT_TRUE(harness->tap(people[1]->commonName.value_or("")));
        ASSERT_TRUE(waitFor([&] { return harness->shownPopup().has_value(); }))
            << testing::PrintToString(chain());
        EXPECT_EQ(harness->shownPopup()->message, QXSRequest::kStorageFullText);
        ASSERT_TRUE(harness->pressPopupButton("OK"));
        EXPECT_TRUE(waitFor([&] { return shownPicker() != nullptr; }))
            << testing::PrintToString(chain());
        settle();
    }
    // The pick's end: the login, or a full home that should not have opened.
    const auto pickEndsAtTheLogin = [&] {
        ASSERT_TRUE(waitFor([&] {
            home = std::dynamic_pointer_cast<QXiPadRootViewController>(
                ui::Application::shared().window().rootViewController());
            return top() == "QXLoginActivationVC" ||
                   (home && chain().size() == 1 && !home->menu().empty());
        })) << testing::PrintToString(chain());
        settle();
        EXPECT_EQ(top(), "QXLoginActivationVC") << testing::PrintToString(chain());
    };
    // The service was never told, and still holds the session open. Whoever picks that
    // person next, with room on the disk again, is asked for the PIN: the home stays shut.
    ASSERT_TRUE(harness->tap(people[0]->commonName.value_or("")));
    ASSERT_NO_FATAL_FAILURE(pickEndsAtTheLogin());
    EXPECT_FALSE(RequestInstance::sharedInstance().isLoggedIn());

    // So it stays after the window is closed and opened again.
    reopenWindow();
    ASSERT_TRUE(waitFor([&] { return shownPicker() != nullptr; }))
        << testing::PrintToString(chain());
    settle();
    ASSERT_TRUE(env->service().wallet(kFirstId)->loggedIn);
    ASSERT_TRUE(harness->tap(people[0]->commonName.value_or("")));
    ASSERT_NO_FATAL_FAILURE(pickEndsAtTheLogin());
}

// A "Logg ut" on a shared pad that the service never heard of leaves the session open there:
// a full disk kept its counters from being saved, the service was gone, or the window was
// closed while the logout was held on its way. With the window closed before anyone picks
// that person again, whoever picks them at the next start is asked for the PIN.
TEST_F(PadPeople, AnUntoldLogoutStaysEndedWhenTheWindowClosesBeforeAnyonePicksThePerson) {
    enrolAndLogIn(kFirstId, kFirstMobile);
    enrolAndLogIn(kSecondId, kSecondMobile);
    launch(std::nullopt);
    ASSERT_TRUE(waitFor([&] { return shownPicker() != nullptr; }));
    settle();
    const auto people = UserManager::sharedManager()->getAllUsers().value_or(
        std::vector<std::shared_ptr<CDUser>>{});
    ASSERT_EQ(people.size(), 2u);
    const std::string person = people[0]->commonName.value_or("");
    const auto tapLogout = [&] {
        ASSERT_TRUE(harness->tap("Logg ut"));
        ASSERT_TRUE(harness->pressPopupButton("OK"));
    };
    const std::vector<std::pair<std::string, std::function<void()>>> untoldLogouts = {
        {"a full disk",
         [&] {
             const FullDisk full;
             ASSERT_NO_FATAL_FAILURE(tapLogout());
             ASSERT_TRUE(waitFor([&] { return shownPicker() != nullptr; }))
                 << testing::PrintToString(chain());
             settle();
             ASSERT_TRUE(harness->shownPopup());
             EXPECT_EQ(harness->shownPopup()->message, QXSRequest::kStorageFullText);
             ASSERT_TRUE(harness->pressPopupButton("OK"));
             settle();
             closeWindow();
         }},
        {"the service gone",
         [&] {
             HeldReplies replies(*env, "vaza.dazodoz.no");
             replies.kill();
             ASSERT_NO_FATAL_FAILURE(tapLogout());
             ASSERT_TRUE(waitFor([&] { return shownPicker() != nullptr; }))
                 << testing::PrintToString(chain());
             settle();
             closeWindow();
         }},
        {"the window closed while the logout was held",
         [&] {
             HeldReplies replies(*env, "vaza.dazodoz.no");
             ASSERT_NO_FATAL_FAILURE(tapLogout());
             ASSERT_TRUE(waitFor([&] { return replies.held() == 1; }))
                 << "waited for the logout to leave";
             closeWindow();
             replies.kill();
         }},
    };
    for (const auto& [cause, untoldLogout] : untoldLogouts) {
        SCOPED_TRACE(cause);
        // The person at home: picked in the first round, and with the PIN where the last
        // round asked for it.
        if (shownPicker()) {
            ASSERT_TRUE(harness->tap(person));
        }
        ASSERT_TRUE(waitFor([&] {
            return top() == "QXLoginActivationVC" ||
                   chain() == std::vector<std::string>{"QXiPadRootViewController"};
        })) << testing::PrintToString(chain());
        settle();
        if (top() == "QXLoginActivationVC") {
            ASSERT_TRUE(harness->type(kPin));
            settle();
            ASSERT_TRUE(harness->tap("Logg inn"));
            // The fingerprint login is offered once.
            ASSERT_TRUE(waitFor([&] {
                return top() == "QXTouchIDActivationVC" ||
                       chain() == std::vector<std::string>{"QXiPadRootViewController"};
            })) << testing::PrintToString(chain());
            settle();
            if (top() == "QXTouchIDActivationVC") {
                ASSERT_TRUE(harness->tap("Senere"));
            }
        }
        ASSERT_TRUE(waitForFullPadHome()) << testing::PrintToString(chain());

        ASSERT_NO_FATAL_FAILURE(untoldLogout());
        ASSERT_TRUE(env->service().wallet(kFirstId)->loggedIn);

        openWindow(true);
        ASSERT_TRUE(waitFor([&] { return shownPicker() != nullptr; }))
            << testing::PrintToString(chain());
        settle();
        ASSERT_TRUE(harness->tap(person));
        ASSERT_TRUE(waitFor([&] {
            auto home = std::dynamic_pointer_cast<QXiPadRootViewController>(
                ui::Application::shared().window().rootViewController());
            return top() == "QXLoginActivationVC" ||
                   (home && chain().size() == 1 && !home->menu().empty());
        })) << testing::PrintToString(chain());
        settle();
        EXPECT_EQ(top(), "QXLoginActivationVC") << testing::PrintToString(chain());
        EXPECT_FALSE(RequestInstance::sharedInstance().isLoggedIn());
        if (top() != "QXLoginActivationVC") return;
    }
}

// On a pad shared by two, the card check's way back, handed to the running window, returns
// to the home of the person who started the check and opens the screen it names.
// On a pad two people share, the person who was not enrolled last starts a card check; the
// other person is at their home when the check's way back comes to the running window, and
// the way back opens the account overview at the home of the person who started the check,
// not of whoever is there. Started again with the way back, the window does the same, not
// for the person the store makes current before a pick.
TEST_F(PadPeople, ACardCheckReturnOnAPadOfTwoOpensItsScreenForThePersonWhoStartedIt) {
    std::vector<std::shared_ptr<CDUser>> people;
    ASSERT_NO_FATAL_FAILURE(startWithTwoAtThePicker(people));
    const auto madeCurrent = UserManager::sharedManager()->currentUser();
    ASSERT_TRUE(madeCurrent);
    const std::size_t starter = madeCurrent == people[0] ? 1 : 0;
    const std::size_t other = 1 - starter;
    // The check started by that person (its "Ja" notes who starts it).
    CardUtil::noteCheckStartedBy(*people[starter]->midSerialNumber);

    const auto openTheWayBackAndExpectTheStartersOverview = [&] {
        std::shared_ptr<QXiPadRootViewController> home;
        ASSERT_TRUE(waitFor([&] {
            home = std::dynamic_pointer_cast<QXiPadRootViewController>(
                ui::Application::shared().window().rootViewController());
            return home && home->showing() && home->inputEnabled() &&
                   !QXSRequest::hasUnfinishedRequests();
        })) << "waited for a home with the named screen: "
            << testing::PrintToString(chain());
        EXPECT_EQ(home->showing()->className(), "QXAccountsViewController");
        EXPECT_EQ(UserManager::sharedManager()->currentUser(), people[starter]);
        settle();
    };
    ASSERT_TRUE(harness->tap(people[other]->commonName.value_or("")));
    ASSERT_TRUE(waitFor([&] {
        auto home = std::dynamic_pointer_cast<QXiPadRootViewController>(
            ui::Application::shared().window().rootViewController());
        return home && !home->menu().empty() && home->inputEnabled() &&
               UserManager::sharedManager()->currentUser() == people[other];
    })) << "waited for the other person's home";
    EXPECT_TRUE(harness->application().handleOpenURL(
        "ridizavodurirav://verifycard3d?openscreen=accountoverview", "browser"));
    ASSERT_NO_FATAL_FAILURE(openTheWayBackAndExpectTheStartersOverview());

    relaunch(true, withUrl("ridizavodurirav://verifycard3d?openscreen=accountoverview"));
    people = UserManager::sharedManager()->getAllUsers().value_or(
        std::vector<std::shared_ptr<CDUser>>{});
    ASSERT_EQ(people.size(), 2u);
    ASSERT_NO_FATAL_FAILURE(openTheWayBackAndExpectTheStartersOverview());
}

// "Kontooversikt" in the panel keeps the same margin on either side of its rows, in
// portrait and turned, and the panel's screen ends where the window does.
TEST_F(PadPeople, AnActivationLinkOnAPadInUseLeavesItsHomeWithTheLogout) {
    enrolAndLogIn(kFirstId, kFirstMobile);
    launch(withUrl("ridizavodurirav://activate?shortCode=AB12"));
    ASSERT_TRUE(harness->shownPopup());
    EXPECT_EQ(harness->shownPopup()->title, "Aktivering utført");
    ASSERT_TRUE(harness->pressPopupButton("OK"));
    settle();
    auto home = std::dynamic_pointer_cast<QXiPadRootViewController>(
        ui::Application::shared().window().rootViewController());
    ASSERT_TRUE(home);
    ASSERT_TRUE(waitFor([&] { return !home->menu().empty(); }));
    // The link changed nothing: the home is the window's root, with nothing behind it to go
    // back to, so it offers the logout.
    EXPECT_TRUE(harness->find("Logg ut"));
    EXPECT_FALSE(harness->find(" Tilbake"));
}

TEST_F(PadPeople, TheAccountOverviewFillsThePanelInBothOrientations) {
    enrolAndLogIn(kFirstId, kFirstMobile);
    launch(std::nullopt);
    auto home = std::dynamic_pointer_cast<QXiPadRootViewController>(
        ui::Application::shared().window().rootViewController());
    ASSERT_TRUE(home);
    ASSERT_TRUE(waitFor([&] { return !home->menu().empty() && home->inputEnabled(); }));
    ASSERT_TRUE(harness->tap("Kontooversikt"));
    harness->advance(0.5);
    settle();
    ASSERT_TRUE(home->showing());
    ASSERT_EQ(home->showing()->className(), "QXAccountsViewController");
    const std::pair<InterfaceOrientation, const char*> turns[] = {
        {InterfaceOrientation::Portrait, "portrait"},
        {InterfaceOrientation::LandscapeLeft, "landscape"},
        {InterfaceOrientation::Portrait, "portrait again"},
    };
    for (const auto& [orientation, name] : turns) {
        SCOPED_TRACE(name);
        harness->window().rotateTo(orientation);
        settle();
        QWidget* panel = home->showing()->view();
        QWidget* table = harness->find("accountTable1");
        ASSERT_TRUE(table);
        const QRect row = ui::convertRect(table->rect(), table, panel);
        EXPECT_EQ(row.left(), 30);
        EXPECT_EQ(panel->width() - 1 - row.right(), 30) << "panel " << panel->width();
        // The panel's screen ends where the window does.
        ui::Window& window = ui::Application::shared().window();
        EXPECT_EQ(panel->mapTo(&window, QPoint(panel->width(), panel->height())),
                  QPoint(window.width(), window.height()));
    }
    harness->window().rotateTo(InterfaceOrientation::LandscapeLeft);
    settle();
    harness->snapshot("pad-account-overview-landscape");
    harness->window().rotateTo(InterfaceOrientation::Portrait);
    settle();
}

// The identity to confirm on a pad of two: only the person signed in goes, and the others
// stay reachable.
TEST_F(PadPeople, AnIdentityToConfirmRemovesOnlyThePersonSignedIn) {
    enrolAndLogIn(kFirstId, kFirstMobile);
    enrolAndLogIn(kSecondId, kSecondMobile);
    auto manager = std::make_shared<QXSDazodozSecureManager>(QxidUtils::createEnvironment());
    auto users = UserManager::sharedManager()->getAllUsers().value_or(
        std::vector<std::shared_ptr<CDUser>>{});
    ASSERT_EQ(users.size(), 2u);
    UserManager::sharedManager()->setCurrentUser(users[1]);
    auto home = std::make_shared<QXiPadRootViewController>(manager, true);
    harness->showRoot(home);
    ASSERT_TRUE(waitFor([&] { return home->inputEnabled(); }));

    // Each refusal asks for the identity; the last one's "OK" is pressed.
    for (const std::int32_t code : {8, 46, 2}) {
        SCOPED_TRACE(code);
        home->responseError(std::nullopt, std::string("Sekvensfeil"), code);
        ASSERT_TRUE(harness->shownPopup());
        EXPECT_EQ(harness->shownPopup()->title, "Bekreft din identitet");
        EXPECT_EQ(harness->shownPopup()->message, "Du må bekrefte din identitet for å gå videre");
        EXPECT_EQ(harness->shownPopup()->tag, QXiPadRootViewController::kConfirmIdentityAlertTag);
        if (code != 2) {
            auto alert =
                std::dynamic_pointer_cast<ui::AlertView>(ui::PopupQueue::shared().current());
            ASSERT_TRUE(alert);
            alert->dismissWithClickedButtonIndex(0, false);
            settle();
        }
    }
    ASSERT_TRUE(harness->pressPopupButton("OK"));
    settle();
    // The person signed in goes, once; the other person stays, also when the home, gone
    // from the window, is refused again: it says nothing any more.
    const auto onlyTheOtherStays = [&] {
        const auto left = UserManager::sharedManager()->getAllUsers().value_or(
            std::vector<std::shared_ptr<CDUser>>{});
        ASSERT_EQ(left.size(), 1u);
        EXPECT_EQ(left[0]->commonName, users[0]->commonName);
        EXPECT_FALSE(UserManager::sharedManager()->currentUser());
    };
    ASSERT_NO_FATAL_FAILURE(onlyTheOtherStays());
    home->responseError(std::nullopt, std::string("Sekvensfeil"), 8);
    settle();
    EXPECT_FALSE(harness->shownPopup()) << harness->shownPopup()->message;
    ASSERT_NO_FATAL_FAILURE(onlyTheOtherStays());
    // The enrolment of one more person opens over the picker, and its "Avbryt" leads back to
    // the person who stays.
    ASSERT_TRUE(waitFor([&] { return shownPicker() && top() == "QXFirstActivationVC"; }))
        << testing::PrintToString(chain());
    settle();
    harness->pressKey(Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return shownPicker() && chain().size() == 1; }))
        << testing::PrintToString(chain());
    settle();
    EXPECT_EQ(pickerTiles(*shownPicker()),
              (std::vector<std::string>{users[0]->commonName.value_or(""), "Ny bruker"}));
}

// The identity to confirm with the removal refused by the store: the person is told and
// stays, no enrolment starts beside the record kept, and the person is left logged out on
// the login, or, with two people, on the picker that still shows both.
class PadRefusedRemoval : public PadPeople, public ::testing::WithParamInterface<int> {};

TEST_P(PadRefusedRemoval, IsSaidStartsNoEnrolmentAndLeavesTheLoginOrThePicker) {
    const int people = GetParam();
    enrolAndLogIn(kFirstId, kFirstMobile);
    if (people == 2) enrolAndLogIn(kSecondId, kSecondMobile);
    auto manager = std::make_shared<QXSDazodozSecureManager>(QxidUtils::createEnvironment());
    auto users = UserManager::sharedManager()->getAllUsers().value_or(
        std::vector<std::shared_ptr<CDUser>>{});
    ASSERT_EQ(users.size(), static_cast<std::size_t>(people));
    const auto signedIn = users.back();
    UserManager::sharedManager()->setCurrentUser(signedIn);
    auto home = std::make_shared<QXiPadRootViewController>(manager, true);
    harness->showRoot(home);
    ASSERT_TRUE(waitFor([&] { return home->inputEnabled(); }));

    const std::filesystem::path record = DataBaseManager::storePath().string() + "-scrub";
    ASSERT_TRUE(std::filesystem::create_directory(record));
    home->responseError(std::nullopt, std::string("Sekvensfeil"), 46);
    ASSERT_TRUE(harness->shownPopup());
    EXPECT_EQ(harness->shownPopup()->tag, QXiPadRootViewController::kConfirmIdentityAlertTag);
    ASSERT_TRUE(harness->pressPopupButton("OK"));
    settle();
    ASSERT_TRUE(harness->shownPopup()) << "the failed removal was not said";
    EXPECT_EQ(harness->shownPopup()->message, QXUIUtil::kRemovalFailedText);
    EXPECT_EQ(UserManager::sharedManager()->numberOfUsers(), static_cast<std::size_t>(people));
    EXPECT_EQ(UserManager::sharedManager()->currentUser(), signedIn);
    EXPECT_FALSE(home->presentedViewController()) << "an enrolment started beside the record";
    harness->snapshot("pad-removal-refused-" + std::to_string(people));
    ASSERT_TRUE(harness->pressPopupButton("OK"));
    settle();
    EXPECT_FALSE(harness->shownPopup());
    EXPECT_FALSE(RequestInstance::sharedInstance().isLoggedIn());
    if (people == 1) {
        ASSERT_TRUE(waitFor([&] {
            return chain().size() == 2 && chain()[1] == "QXLoginActivationVC";
        })) << testing::PrintToString(chain());
    } else {
        ASSERT_TRUE(waitFor([&] { return shownPicker() != nullptr; }));
        settle();
        std::vector<std::string> names;
        for (const auto& user : users) names.push_back(user->commonName.value_or(""));
        names.push_back("Ny bruker");
        EXPECT_EQ(pickerTiles(*shownPicker()), names);
    }
    EXPECT_EQ(UserManager::sharedManager()->numberOfUsers(), static_cast<std::size_t>(people));
    ASSERT_TRUE(std::filesystem::remove(record));
}

INSTANTIATE_TEST_SUITE_P(People, PadRefusedRemoval, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == 1 ? std::string("OnePerson")
                                                    : std::string("TwoPeople");
                         });

// A person whose PIN is blocked meets the alert and self-service; cancelling self-service
// leads to the picker (or, for the only person, the login) instead of the same alert again,
// so that another person can be chosen or the PIN tried.
TEST_F(PadPeople, CancellingSelfServiceForABlockedPinLeadsToThePickerOrTheLogin) {
    enrolAndLogIn(kFirstId, kFirstMobile);
    enrolAndLogIn(kSecondId, kSecondMobile);
    auto users = UserManager::sharedManager()->getAllUsers().value_or(
        std::vector<std::shared_ptr<CDUser>>{});
    ASSERT_EQ(users.size(), 2u);
    const std::string blocked = users[0]->commonName.value_or("");
    UserManager::sharedManager()->setCurrentUser(users[0]);
    {
        auto manager = std::make_shared<QXSDazodozSecureManager>(QxidUtils::createEnvironment());
        for (int attempt = 0; attempt < 3; ++attempt) {
            auto screen = std::make_shared<RecordingScreen>();
            manager->createLoginRequestWithDelegate(screen, "0000");
            ASSERT_TRUE(waitFor([&] { return screen->finished > 0; })) << "wrong PIN " << attempt;
        }
    }

    // Cancels the self-service that the blocked person's alert opens.
    const auto meetTheAlertAndCancel = [&] {
        ASSERT_TRUE(waitFor([&] { return harness->shownPopup().has_value(); }))
            << "no alert about the blocked PIN";
        EXPECT_EQ(harness->shownPopup()->message,
                  "Din PIN-kode er blokkert. Gå til selvbetjening for å opprette ny.");
        ASSERT_TRUE(harness->pressPopupButton("OK"));
        ASSERT_TRUE(waitFor([&] { return chain().size() == 2 && chain()[1] == "SelfServiceVC"; }))
            << chain().back();
        settle();
        ASSERT_TRUE(harness->tap("Avbryt"));
        harness->advance(0.5);
        ASSERT_TRUE(waitFor([] { return !QXSRequest::hasUnfinishedRequests(); }));
        settle();
        EXPECT_FALSE(harness->shownPopup()) << harness->shownPopup()->message;
    };

    launch(std::nullopt);
    delegate->gotoUserSelectionScreen(ui::Transition::FlipFromRight);
    settle();
    ASSERT_TRUE(shownPicker());
    ASSERT_TRUE(harness->tap(blocked));
    ASSERT_NO_FATAL_FAILURE(meetTheAlertAndCancel());
    ASSERT_TRUE(waitFor([&] { return shownPicker() != nullptr; })) << chain().front();
    settle();
    EXPECT_FALSE(RequestInstance::sharedInstance().isLoggedIn());

    // The only person left on the pad: the login, where the PIN can be tried.
    ASSERT_TRUE(UserManager::sharedManager()->deleteUser(users[1]));
    UserManager::sharedManager()->setCurrentUser(users[0]);
    auto manager = std::make_shared<QXSDazodozSecureManager>(QxidUtils::createEnvironment());
    auto home = std::make_shared<QXiPadRootViewController>(manager, true);
    harness->showRoot(home);
    ASSERT_NO_FATAL_FAILURE(meetTheAlertAndCancel());
    ASSERT_TRUE(waitFor([&] { return chain().size() == 2; }));
    settle();
    EXPECT_EQ(chain(),
              (std::vector<std::string>{"QXiPadRootViewController", "QXLoginActivationVC"}));
    // Which says the PIN is still blocked.
    auto navigation = std::dynamic_pointer_cast<ui::NavigationController>(topScreen());
    auto login = std::dynamic_pointer_cast<QXLoginActivationVC>(
        navigation ? navigation->topViewController() : nullptr);
    ASSERT_TRUE(login && login->helpLabel);
    EXPECT_EQ(login->helpLabel->text().toStdString(), QXLoginActivationVC::kBlockedText);
}

// On a pad shared by two, three wrong PINs at a person's login lead to self-service; left
// without a new PIN it leads to the picker, as the blocked-PIN alert's self-service does,
// and the person picked again is told that the PIN is blocked instead of being sent back
// to self-service without a word.
TEST_F(PadPeople, ABlockedPinAtThePersonsLoginLeadsToThePickerWhichTellsItWhenPicked) {
    RecordingWebBackend::install();
    enrolAndLogIn(kFirstId, kFirstMobile);
    enrolAndLogIn(kSecondId, kSecondMobile);
    auto users = UserManager::sharedManager()->getAllUsers().value_or(
        std::vector<std::shared_ptr<CDUser>>{});
    ASSERT_EQ(users.size(), 2u);
    const std::string person = users[1]->commonName.value_or("");
    const auto rootShown = [&] {
        return chain() == std::vector<std::string>{"QXiPadRootViewController"};
    };

    launch(std::nullopt);
    delegate->gotoUserSelectionScreen(ui::Transition::FlipFromRight);
    settle();
    ASSERT_TRUE(shownPicker());
    // Logged in since the enrolment: out first, as the person would have left the pad.
    ASSERT_TRUE(harness->tap(person));
    ASSERT_TRUE(waitFor([&] { return rootShown() && !QXSRequest::hasUnfinishedRequests(); }))
        << testing::PrintToString(chain());
    settle();
    ASSERT_TRUE(harness->tap("Logg ut"));
    ASSERT_TRUE(harness->pressPopupButton("OK"));
    ASSERT_TRUE(waitFor([&] { return shownPicker() != nullptr; }));
    settle();

    ASSERT_TRUE(harness->tap(person));
    ASSERT_TRUE(waitFor([&] {
        return chain() ==
               std::vector<std::string>{"QXiPadRootViewController", "QXLoginActivationVC"};
    })) << testing::PrintToString(chain());
    ASSERT_TRUE(waitFor([] { return !QXSRequest::hasUnfinishedRequests(); }));
    settle();
    for (int attempt = 0; attempt < 3; ++attempt) {
        ASSERT_TRUE(harness->type("1111"));
        settle();
        harness->pressKey(Qt::Key_Return);
        ASSERT_TRUE(waitFor([] { return !QXSRequest::hasUnfinishedRequests(); }))
            << "wrong PIN " << attempt;
        // The field shakes and empties.
        harness->advance(QXLoginActivationVC::kShakeDelay + QXLoginActivationVC::kShakeSeconds);
        settle();
    }
    harness->advance(QXLoginActivationVC::kSelfServiceDelay);
    ASSERT_TRUE(waitFor([&] { return chain().back() == "SelfServiceVC"; }))
        << testing::PrintToString(chain());
    settle();

    ASSERT_TRUE(harness->tap("Avbryt"));
    harness->advance(0.5);
    ASSERT_TRUE(waitFor([&] { return shownPicker() != nullptr; }))
        << testing::PrintToString(chain());
    settle();
    EXPECT_FALSE(RequestInstance::sharedInstance().isLoggedIn());

    // Told so with no request waiting, the others still have their way back: the alert's
    // "Avbryt", or Escape, leads to the picker; its "OK" to self-service.
    const auto pickedAndTold = [&] {
        ASSERT_TRUE(harness->tap(person));
        ASSERT_TRUE(waitFor([&] { return harness->shownPopup().has_value(); }))
            << "the picked person was not told: " << testing::PrintToString(chain());
        EXPECT_EQ(harness->shownPopup()->message,
                  "Din PIN-kode er blokkert. Gå til selvbetjening for å opprette ny.");
        EXPECT_EQ(harness->shownPopup()->buttons, (std::vector<std::string>{"Avbryt", "OK"}));
    };
    const auto backAtThePicker = [&] {
        ASSERT_TRUE(waitFor([&] {
            auto picker = shownPicker();
            return picker && !picker->choosesForDelegate() && chain().size() == 1 &&
                   !harness->shownPopup() && !QXSRequest::hasUnfinishedRequests();
        })) << testing::PrintToString(chain());
        settle();
        EXPECT_FALSE(RequestInstance::sharedInstance().isLoggedIn());
    };
    ASSERT_NO_FATAL_FAILURE(pickedAndTold());
    harness->snapshot("pad-blocked-pin-alert-without-request");
    harness->pressKey(Qt::Key_Escape);
    ASSERT_NO_FATAL_FAILURE(backAtThePicker());
    ASSERT_NO_FATAL_FAILURE(pickedAndTold());
    ASSERT_TRUE(harness->pressPopupButton("Avbryt"));
    ASSERT_NO_FATAL_FAILURE(backAtThePicker());
    ASSERT_NO_FATAL_FAILURE(pickedAndTold());
    ASSERT_TRUE(harness->pressPopupButton("OK"));
    EXPECT_TRUE(waitFor([&] { return chain().back() == "SelfServiceVC"; }))
        << testing::PrintToString(chain());
    RecordingWebBackend::uninstall();
}

// A pad shared by two people: each person's fingerprint login is their own. One person's
// token is never tried for another, nothing is turned on without that person's "Aktiver",
// one person's "Senere" leaves the other's offer, and a token the service refuses goes
// alone.
class PadFingerprints : public PadPeople {
  protected:
    void SetUp() override {
        PadPeople::SetUp();
        enrolAndLogIn(kFirstId, kFirstMobile);
        enrolAndLogIn(kSecondId, kSecondMobile);
        users = UserManager::sharedManager()->getAllUsers().value_or(
            std::vector<std::shared_ptr<CDUser>>{});
        ASSERT_EQ(users.size(), 2u);
        launch(std::nullopt);
        delegate->gotoUserSelectionScreen(ui::Transition::FlipFromRight);
        settle();
        ASSERT_TRUE(shownPicker());
        // Logged in since the enrolment: each out first, as they would have left the pad.
        for (std::size_t person = 0; person < 2; ++person) {
            ASSERT_TRUE(harness->tap(name(person)));
            ASSERT_TRUE(waitFor([&] { return homeShown() && drained(); }))
                << testing::PrintToString(chain());
            settle();
            ASSERT_NO_FATAL_FAILURE(logOut());
        }
    }

    std::string name(std::size_t person) const { return users[person]->commonName.value_or(""); }
    Bytes serial(std::size_t person) const {
        return users[person]->midSerialNumber.value_or(Bytes{});
    }
    std::optional<Bytes> token(std::size_t person) const {
        return FingerprintLogin::token(serial(person));
    }
    bool homeShown() const {
        return chain() == std::vector<std::string>{"QXiPadRootViewController"};
    }
    static bool drained() { return !QXSRequest::hasUnfinishedRequests(); }

    void logOut() {
        ASSERT_TRUE(harness->tap("Logg ut"));
        ASSERT_TRUE(harness->pressPopupButton("OK"));
        ASSERT_TRUE(waitFor([&] { return shownPicker() != nullptr && drained(); }));
        settle();
    }
    // Picks the person, whose home brings the login; what the login does first (the
    // fingerprint sheet or nothing) is left to the caller.
    void pickToTheLogin(std::size_t person) {
        ASSERT_TRUE(harness->tap(name(person)));
        ASSERT_TRUE(waitFor([&] {
            return chain() == std::vector<std::string>{"QXiPadRootViewController",
                                                       "QXLoginActivationVC"} &&
                   drained();
        })) << testing::PrintToString(chain());
        settle();
    }
    // Types the PIN on the login and waits for what follows it: the fingerprint offer, or
    // the home.
    void logInWithThePin() {
        ASSERT_FALSE(biometrics->hasPendingEvaluation()) << "the login asked for a fingerprint";
        ASSERT_TRUE(harness->type(kPin));
        settle();
        harness->pressKey(Qt::Key_Return);
        ASSERT_TRUE(waitFor([&] {
            return drained() && (homeShown() || harness->find("Aktiver fingeravtrykk"));
        })) << testing::PrintToString(chain());
        settle();
    }
    bool offered() const { return harness->find("Aktiver fingeravtrykk") != nullptr; }
    void answerTheOffer(bool activate) {
        ASSERT_TRUE(offered()) << testing::PrintToString(chain());
        if (activate) {
            ASSERT_TRUE(harness->tap("Aktiver fingeravtrykk"));
            ASSERT_TRUE(waitFor([&] { return biometrics->hasPendingEvaluation(); }));
            biometrics->answer(true);
        } else {
            ASSERT_TRUE(harness->tap("Senere"));
        }
        ASSERT_TRUE(waitFor([&] { return homeShown() && drained(); }))
            << testing::PrintToString(chain());
        settle();
    }
    // The login by fingerprint: the sheet comes by itself and its answer leads home.
    void logInByFingerprint() {
        ASSERT_TRUE(waitFor([&] { return biometrics->hasPendingEvaluation(); }))
            << "the login did not ask for the fingerprint";
        biometrics->answer(true);
        ASSERT_TRUE(waitFor([&] { return homeShown() && drained(); }))
            << testing::PrintToString(chain());
        settle();
        EXPECT_TRUE(RequestInstance::sharedInstance().isLoggedIn());
    }

    std::vector<std::shared_ptr<CDUser>> users;
};

TEST_F(PadFingerprints, EachPersonTurnsTheirOwnOnAndLogsInWithIt) {
    // A turns it on.
    ASSERT_NO_FATAL_FAILURE(pickToTheLogin(0));
    ASSERT_NO_FATAL_FAILURE(logInWithThePin());
    ASSERT_NO_FATAL_FAILURE(answerTheOffer(true));
    const Bytes as = env->service().enrolledUser(kFirstId)->fingerprintToken;
    ASSERT_FALSE(as.empty());
    EXPECT_EQ(token(0), as);
    ASSERT_NO_FATAL_FAILURE(logOut());

    // B's login asks for no fingerprint: A's token is not B's, and B has not said yes.
    ASSERT_NO_FATAL_FAILURE(pickToTheLogin(1));
    ASSERT_NO_FATAL_FAILURE(logInWithThePin());
    EXPECT_FALSE(token(1)) << "turned on unasked";
    EXPECT_EQ(token(0), as) << "A's token went at B's login";
    harness->snapshot("pad-fingerprint-offer-second-person");
    ASSERT_NO_FATAL_FAILURE(answerTheOffer(true));
    const Bytes bs = env->service().enrolledUser(kSecondId)->fingerprintToken;
    ASSERT_FALSE(bs.empty());
    EXPECT_EQ(token(1), bs);
    EXPECT_EQ(token(0), as);
    ASSERT_NO_FATAL_FAILURE(logOut());

    // Each logs in by their own fingerprint.
    ASSERT_NO_FATAL_FAILURE(pickToTheLogin(0));
    ASSERT_NO_FATAL_FAILURE(logInByFingerprint());
    ASSERT_NO_FATAL_FAILURE(logOut());
    ASSERT_NO_FATAL_FAILURE(pickToTheLogin(1));
    ASSERT_NO_FATAL_FAILURE(logInByFingerprint());
    ASSERT_NO_FATAL_FAILURE(logOut());

    // A's token refused: A's goes, B's stays.
    env->service().failNext(VazaMid2AppLoginReqMsg::kType, 137, "Token rejected",
                            "Fingeravtrykk må aktiveres på nytt.");
    ASSERT_NO_FATAL_FAILURE(pickToTheLogin(0));
    ASSERT_TRUE(waitFor([&] { return biometrics->hasPendingEvaluation(); }));
    biometrics->answer(true);
    ASSERT_TRUE(waitFor([&] { return !token(0) && drained(); }));
    settle();
    EXPECT_EQ(token(1), bs);
}

TEST_F(PadFingerprints, OnePersonsLaterLeavesTheOtherTheirOffer) {
    // A puts it off.
    ASSERT_NO_FATAL_FAILURE(pickToTheLogin(0));
    ASSERT_NO_FATAL_FAILURE(logInWithThePin());
    ASSERT_NO_FATAL_FAILURE(answerTheOffer(false));
    ASSERT_NO_FATAL_FAILURE(logOut());

    // B is still offered it, and turns it on.
    ASSERT_NO_FATAL_FAILURE(pickToTheLogin(1));
    ASSERT_NO_FATAL_FAILURE(logInWithThePin());
    ASSERT_NO_FATAL_FAILURE(answerTheOffer(true));
    ASSERT_TRUE(token(1));
    ASSERT_NO_FATAL_FAILURE(logOut());

    // A's next login is by PIN, and asks no more; B's is by fingerprint.
    ASSERT_NO_FATAL_FAILURE(pickToTheLogin(0));
    ASSERT_NO_FATAL_FAILURE(logInWithThePin());
    EXPECT_TRUE(homeShown()) << "A was offered it again";
    EXPECT_FALSE(token(0));
    ASSERT_NO_FATAL_FAILURE(logOut());
    ASSERT_NO_FATAL_FAILURE(pickToTheLogin(1));
    ASSERT_NO_FATAL_FAILURE(logInByFingerprint());
}

// A, who logs in by fingerprint, blocks the PIN inside a pushed payment and leaves
// self-service without a new one. The payment ends as cancelled, and nothing asks A's
// fingerprint for it any more: the result is not covered by a sheet that would approve a
// request that is gone.
TEST_F(PadFingerprints, APinBlockedInsideAnApprovalAsksNoFingerprintOnceItIsCancelled) {
    ASSERT_NO_FATAL_FAILURE(pickToTheLogin(0));
    ASSERT_NO_FATAL_FAILURE(logInWithThePin());
    ASSERT_NO_FATAL_FAILURE(answerTheOffer(true));
    ASSERT_NO_FATAL_FAILURE(logOut());

    devserver::AssignmentOrder order;
    order.type = devserver::Assignment::kPayment;
    order.amount = 4990;
    const auto issued = pushedFor(kFirstId, order);
    ASSERT_TRUE(issued);
    ASSERT_TRUE(waitFor([&] {
        for (const auto& screen : ui::Application::shared().window().presentationChain()) {
            auto picker = std::dynamic_pointer_cast<UsersVC>(screen);
            if (picker && picker->choosesForDelegate()) return true;
        }
        return false;
    })) << testing::PrintToString(chain());
    settle();
    ASSERT_TRUE(harness->tap(name(0)));
    ASSERT_TRUE(waitFor([&] { return biometrics->hasPendingEvaluation(); }))
        << "the payment did not ask for A's fingerprint: " << testing::PrintToString(chain());
    biometrics->answer(false, ui::BiometricPrompt::UserCancel);
    ASSERT_TRUE(waitFor([&] { return drained(); }));
    settle();
    ASSERT_NO_FATAL_FAILURE(blockThePin(kFirstId));

    harness->pressKey(Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return chain().back() == "SelfServiceVC"; }))
        << testing::PrintToString(chain());
    settle();
    harness->pressKey(Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] {
        return env->service().assignment(issued->requestId)->state ==
                   devserver::Assignment::State::Cancelled &&
               chain().back() == "IdSuccessVC" && drained();
    })) << testing::PrintToString(chain());
    harness->advance(3.0);
    settle();
    EXPECT_FALSE(biometrics->hasPendingEvaluation())
        << "the cancelled payment asked for the fingerprint";
    ASSERT_TRUE(harness->tap("Lukk"));
    ASSERT_TRUE(waitFor([&] { return shownPicker() != nullptr && chain().size() == 1; }))
        << testing::PrintToString(chain());
}

TEST_F(PadPeople, ABlockedPinLeadsToSelfServiceAndTheBalanceRequestNamesThePerson) {
    enrolAndLogIn(kFirstId, kFirstMobile);
    auto manager = std::make_shared<QXSDazodozSecureManager>(QxidUtils::createEnvironment());
    UserManager::sharedManager()->setCurrentUser(UserManager::sharedManager()->getSingleUser());
    auto home = std::make_shared<QXiPadRootViewController>(manager, true);
    harness->showRoot(home);
    ASSERT_TRUE(waitFor([&] { return !home->menu().empty(); }));
    settle();

    // The account information asked again comes back into the session facts.
    RequestInstance::sharedInstance().setHasQxAccount(false);
    home->balanceLabel()->clear();
    home->updateBalance();
    ASSERT_TRUE(waitFor([&] { return !QXSRequest::hasUnfinishedRequests(); }));
    settle();
    EXPECT_TRUE(RequestInstance::sharedInstance().hasQxAccount());
    EXPECT_FALSE(home->balanceLabel()->text().isEmpty());
    EXPECT_FALSE(home->activityIndicator()->isAnimating());

    RequestInstance::sharedInstance().setIsPinBlocked(true);
    home->verifyMidRequestCallback(nullptr);
    ASSERT_TRUE(harness->shownPopup());
    EXPECT_EQ(harness->shownPopup()->message,
              "Din PIN-kode er blokkert. Gå til selvbetjening for å opprette ny.");
    ASSERT_TRUE(harness->pressPopupButton(0));
    settle();
    EXPECT_EQ(chain(), (std::vector<std::string>{"QXiPadRootViewController", "SelfServiceVC"}));
}

}  // namespace

namespace {

TEST_F(PadPeople, AStoppedRecurringPaymentLeadsBackToTheList) {
    enrolAndLogIn(kFirstId, kFirstMobile);
    auto manager = std::make_shared<QXSDazodozSecureManager>(QxidUtils::createEnvironment());
    UserManager::sharedManager()->setCurrentUser(UserManager::sharedManager()->getSingleUser());
    auto home = std::make_shared<QXiPadRootViewController>(manager, true);
    harness->showRoot(home);
    ASSERT_TRUE(waitFor([&] { return !home->menu().empty() && home->inputEnabled(); }));
    settle();

    ASSERT_TRUE(harness->tap("Abonnement"));
    harness->advance(0.5);
    ASSERT_TRUE(waitFor([&] { return home->inputEnabled(); }));
    settle();
    const auto list = home->showing();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->className(), "QXRecurringPaymentsListViewController");
    ASSERT_TRUE(harness->tap("Rezerazu Spill"));
    harness->advance(0.5);
    settle();
    ASSERT_TRUE(home->showing());
    EXPECT_EQ(home->showing()->className(), "QXRecurringPaymentDetailViewController");
    // Without a bar in the panel, the merchant's name heads the screen.
    QWidget* heading = harness->find("Rezerazu Spill");
    ASSERT_TRUE(heading);
    EXPECT_TRUE(home->showing()->view()->isAncestorOf(heading));
    harness->snapshot("pad-recurring-payment-detail");

    ASSERT_TRUE(harness->tap("Stopp"));
    settle();
    ASSERT_TRUE(harness->pressPopupButton("Ja"));
    ASSERT_TRUE(waitFor([&] {
        return harness->shownPopup() &&
               harness->shownPopup()->message == "Abonnementet er nå stoppet";
    }));
    ASSERT_TRUE(harness->pressPopupButton("OK"));
    harness->advance(0.5);
    settle();
    // Back to the list, which no longer holds the stopped payment.
    EXPECT_EQ(home->showing(), list);
    EXPECT_EQ(home->selectedIndex(),
              home->buttonForActionIndex(PadMenuAction::RecurringPayments)->index());
    EXPECT_FALSE(harness->find("Rezerazu Spill"));
    EXPECT_TRUE(harness->find("Dazodoz Strøm"));
}

}  // namespace

namespace {

// Self-service in the pad's panel ends as on the phone: its alert's OK leaves it. Opened by
// its own tile it closes the panel; pushed by the PIN change screen's "Glemt?" it goes
// back to that screen. Left for another tile before the pages ended, it says the PIN was
// not changed.
TEST_F(PadPeople, SelfServiceInThePanelIsLeftByItsAlert) {
    RecordingWebBackend::install();
    enrolAndLogIn(kFirstId, kFirstMobile);
    auto manager = std::make_shared<QXSDazodozSecureManager>(QxidUtils::createEnvironment());
    UserManager::sharedManager()->setCurrentUser(UserManager::sharedManager()->getSingleUser());
    auto home = std::make_shared<QXiPadRootViewController>(manager, true);
    harness->showRoot(home);
    ASSERT_TRUE(waitFor([&] { return !home->menu().empty() && home->inputEnabled(); }));
    settle();

    // The web pages end with an error: the screen's alert, whose OK leaves it.
    const auto endWithAnError = [&](const std::shared_ptr<ui::ViewController>& screen) {
        auto selfService = std::dynamic_pointer_cast<SelfServiceVC>(screen);
        ASSERT_TRUE(selfService);
        ASSERT_TRUE(waitFor([&] { return !QXSRequest::hasUnfinishedRequests(); }));
        settle();
        auto* backend = dynamic_cast<RecordingWebBackend*>(selfService->webView()->backend());
        ASSERT_TRUE(backend);
        backend->redirect("ridizavodurirav://mobileapp/selfservice?screen=home&error=1");
        settle();
        ASSERT_TRUE(harness->shownPopup());
        ASSERT_TRUE(harness->pressPopupButton("OK"));
        harness->advance(0.5);
        ASSERT_TRUE(waitFor([&] { return home->inputEnabled(); }));
        settle();
    };

    ASSERT_TRUE(harness->tap("Glemt PIN-kode"));
    harness->advance(0.5);
    ASSERT_TRUE(waitFor([&] { return home->inputEnabled(); }));
    ASSERT_NO_FATAL_FAILURE(endWithAnError(home->showing()));
    EXPECT_FALSE(home->showing());
    EXPECT_EQ(home->selectedIndex(), -1);

    ASSERT_TRUE(harness->tap("Endre PIN-kode"));
    harness->advance(0.5);
    ASSERT_TRUE(waitFor([&] { return home->inputEnabled(); }));
    settle();
    const auto pinScreen = home->showing();
    ASSERT_TRUE(pinScreen);
    ASSERT_TRUE(harness->tap("Glemt?"));
    harness->advance(0.5);
    ASSERT_TRUE(waitFor([&] { return home->inputEnabled(); }));
    ASSERT_NE(home->showing(), pinScreen);
    ASSERT_NO_FATAL_FAILURE(endWithAnError(home->showing()));
    EXPECT_EQ(home->showing(), pinScreen);

    ASSERT_TRUE(harness->tap("Glemt PIN-kode"));
    harness->advance(0.5);
    ASSERT_TRUE(waitFor([&] { return home->inputEnabled(); }));
    ASSERT_TRUE(std::dynamic_pointer_cast<SelfServiceVC>(home->showing()));
    settle();
    ASSERT_FALSE(harness->shownPopup());
    ASSERT_TRUE(harness->tap("Endre PIN-kode"));
    ASSERT_TRUE(waitFor([&] { return harness->shownPopup().has_value(); }))
        << "leaving for another tile said nothing";
    EXPECT_EQ(harness->shownPopup()->title, "Kunne ikke endre PIN-kode");
    EXPECT_EQ(harness->shownPopup()->message, "PIN-koden ble ikke endret.");
    ASSERT_TRUE(harness->pressPopupButton("OK"));
    harness->advance(0.5);
    ASSERT_TRUE(waitFor([&] { return home->inputEnabled(); }));
    settle();
    EXPECT_FALSE(harness->shownPopup());
    ASSERT_TRUE(home->showing());
    EXPECT_EQ(home->showing()->className(), "QXSetPinViewController");
    RecordingWebBackend::uninstall();
}

}  // namespace

namespace {

// A pad with one person: an assignment pushed to it opens its identification as on the
// phone, instead of being dropped for the pad's home, which follows once it has closed.
TEST_F(PadPeople, APushedAssignmentOpensItsIdentificationOnAPadWithOnePerson) {
    enrolAndLogIn(kFirstId, kFirstMobile);
    devserver::AssignmentOrder order;
    order.type = devserver::Assignment::kPayment;
    order.amount = 12550;
    const auto issued = env->assignmentForHolderAlone(kFirstId, order);
    ASSERT_TRUE(issued);
    launch(withPush(issued->payload));
    std::shared_ptr<IdentificationVC> identification;
    ASSERT_TRUE(waitFor([&] {
        const auto chain = harness->presentedChain();
        if (chain.empty() || chain.back() != "NavigationController") return false;
        auto navigation = harness->visibleNavigationController();
        identification =
            navigation
                ? std::dynamic_pointer_cast<IdentificationVC>(navigation->topViewController())
                : nullptr;
        return identification != nullptr;
    })) << "waited for the assignment's identification";
    EXPECT_EQ(identification->identificationType(), IdentificationBaseVC::kType2ccPayload);
    ASSERT_TRUE(waitFor([&] { return identification->signRequest() != nullptr; }))
        << "waited for the service to hand the request over";
    settle();
    harness->snapshot("pad-pushed-assignment");
    identification->dismissViewController(false);
    EXPECT_TRUE(waitFor([&] {
        return std::dynamic_pointer_cast<QXiPadRootViewController>(
                   ui::Application::shared().window().rootViewController()) != nullptr;
    })) << "waited for the pad's home after the identification closed";
}

// An assignment pushed for a person removed from the pad, with one person left, cannot be
// answered here: the window says so and opens nothing for the one left, the service keeps
// the assignment unanswered, and the alert's OK leaves that person's home.
TEST_F(PadPeople, APushForSomeoneRemovedFromAPadWithOnePersonLeftIsTold) {
    enrolAndLogIn(kFirstId, kFirstMobile);
    enrolAndLogIn(kSecondId, kSecondMobile);
    auto users = UserManager::sharedManager();
    ASSERT_TRUE(users->deleteUser(users->currentUser()));
    ASSERT_EQ(users->numberOfUsers(), 1u);
    const auto issued = env->assignmentForHolderAlone(kSecondId, devserver::AssignmentOrder{});
    ASSERT_TRUE(issued);
    launch(withPush(issued->payload));
    ASSERT_TRUE(waitFor([&] { return harness->shownPopup().has_value(); }))
        << "waited for the window to say the assignment cannot be answered: "
        << testing::PrintToString(chain());
    EXPECT_EQ(harness->shownPopup()->message, StartupVC::kNotForAnyoneHereText);
    harness->snapshot("pad-one-person-push-for-someone-removed");
    ASSERT_TRUE(harness->pressPopupButton("OK"));
    std::shared_ptr<QXiPadRootViewController> home;
    ASSERT_TRUE(waitFor([&] {
        home = std::dynamic_pointer_cast<QXiPadRootViewController>(
            ui::Application::shared().window().rootViewController());
        return home && chain().size() == 1 && !home->menu().empty() &&
               !QXSRequest::hasUnfinishedRequests();
    })) << "waited for the pad's home: "
        << testing::PrintToString(chain());
    settle();
    EXPECT_FALSE(harness->shownPopup()) << harness->shownPopup()->message;
    EXPECT_EQ(UserManager::sharedManager()->currentUser()->commonName,
              UserManager::sharedManager()->getSingleUser()->commonName);
    EXPECT_EQ(env->service().assignment(issued->requestId)->state,
              devserver::Assignment::State::Pending);
    EXPECT_TRUE(launcher->opened.empty());
}

// The same push while the person left on the pad has their own payment open: nothing
// opens for it, so the payment stays on the screen, unanswered at the service, with what
// was typed, and is paid once the alert has gone.
TEST_F(PadPeople, APushForSomeoneRemovedLeavesTheOpenPaymentOfThePersonLeft) {
    enrolAndLogIn(kFirstId, kFirstMobile);
    enrolAndLogIn(kSecondId, kSecondMobile);
    auto users = UserManager::sharedManager();
    ASSERT_TRUE(users->deleteUser(users->currentUser()));
    ASSERT_EQ(users->numberOfUsers(), 1u);
    devserver::AssignmentOrder order;
    order.type = devserver::Assignment::kPayment;
    order.amount = 4990;
    const auto open = env->assignmentForHolderAlone(kFirstId, order);
    ASSERT_TRUE(open);
    launch(withPush(open->payload));
    std::shared_ptr<IdentificationVC> identification;
    const auto openPayment = [&] {
        auto navigation = harness->visibleNavigationController();
        identification =
            navigation
                ? std::dynamic_pointer_cast<IdentificationVC>(navigation->topViewController())
                : nullptr;
        return identification && identification->signRequest() != nullptr &&
               !QXSRequest::hasUnfinishedRequests();
    };
    ASSERT_TRUE(waitFor(openPayment))
        << "waited for the payment's form: " << testing::PrintToString(chain());
    settle();
    ASSERT_TRUE(harness->type(std::string(kPin).substr(0, 2)));
    settle();

    const auto foreign = pushedFor(kSecondId);
    ASSERT_TRUE(foreign);
    ASSERT_TRUE(waitFor([&] { return harness->shownPopup().has_value(); }))
        << "waited for the window to say the push cannot be answered here";
    // Over the payment's form, of the new request, not of the one the form shows.
    EXPECT_EQ(harness->shownPopup()->message, StartupVC::kNewNotForAnyoneHereText);
    ASSERT_TRUE(harness->pressPopupButton("OK"));
    settle();
    EXPECT_FALSE(harness->shownPopup()) << harness->shownPopup()->message;
    const auto before = identification;
    ASSERT_TRUE(openPayment()) << testing::PrintToString(chain());
    EXPECT_EQ(identification, before);
    EXPECT_EQ(env->service().assignment(open->requestId)->state,
              devserver::Assignment::State::Pending);
    ASSERT_TRUE(harness->type(std::string(kPin).substr(2)));
    settle();
    ASSERT_TRUE(harness->tap("Bekreft"));
    EXPECT_TRUE(waitFor([&] {
        return env->service().assignment(open->requestId)->state ==
               devserver::Assignment::State::Approved;
    })) << "waited for the service to record the payment: "
        << testing::PrintToString(chain());
    EXPECT_EQ(env->service().assignment(foreign->requestId)->state,
              devserver::Assignment::State::Pending);
    EXPECT_TRUE(launcher->opened.empty());
}

// The only person on a pad blocks the PIN inside a pushed identification and leaves
// self-service without a new one: the assignment is cancelled with the service, and the
// result's "Lukk" leads to the login, which says the PIN is blocked.
TEST_F(PadPeople, APinBlockedInsideAnApprovalOnAPadWithOnePersonLeadsToTheLogin) {
    RecordingWebBackend::install();
    std::optional<devserver::IssuedAssignment> issued;
    ASSERT_NO_FATAL_FAILURE(blockThePinInAPushedApproval(issued));
    ASSERT_TRUE(harness->tap("Avbryt"));
    ASSERT_TRUE(waitFor([&] {
        return env->service().assignment(issued->requestId)->state ==
               devserver::Assignment::State::Cancelled;
    })) << "waited for the service to record the cancel";
    ASSERT_TRUE(waitFor([&] { return chain().back() == "IdSuccessVC"; }))
        << testing::PrintToString(chain());
    harness->advance(3.0);
    settle();
    ASSERT_TRUE(harness->tap("Lukk"));
    const auto login = waitForLoginScreen();
    ASSERT_TRUE(login) << testing::PrintToString(chain());
    EXPECT_FALSE(harness->shownPopup()) << harness->shownPopup()->message;
    ASSERT_TRUE(login->helpLabel);
    EXPECT_EQ(login->helpLabel->text().toStdString(), QXLoginActivationVC::kBlockedText);
    harness->snapshot("pad-one-person-pin-blocked-in-approval-login");
    RecordingWebBackend::uninstall();
}

// The same road with the service refusing the cancel: the assignment still waits there, so
// the window says it could not be cancelled rather than that it was, and its "OK" leads to
// the login.
TEST_F(PadPeople, APinBlockedInsideAnApprovalWhoseCancelIsRefusedSaysSo) {
    std::optional<devserver::IssuedAssignment> issued;
    ASSERT_NO_FATAL_FAILURE(blockThePinInAPushedApproval(issued));
    env->service().failNext(VazaMid2Commit2ccReqMsg::kType, 99, "ERROR", "Teknisk feil.");
    ASSERT_TRUE(harness->tap("Avbryt"));
    ASSERT_TRUE(waitFor([&] { return harness->shownPopup().has_value(); }))
        << testing::PrintToString(chain());
    EXPECT_EQ(harness->shownPopup()->message, InterruptedApproval::kNotCancelledText);
    EXPECT_NE(chain().back(), "IdSuccessVC");
    EXPECT_EQ(env->service().assignment(issued->requestId)->state,
              devserver::Assignment::State::Pending);
    ASSERT_TRUE(harness->pressPopupButton("OK"));
    const auto login = waitForLoginScreen();
    ASSERT_TRUE(login) << testing::PrintToString(chain());
    ASSERT_TRUE(login->helpLabel);
    EXPECT_EQ(login->helpLabel->text().toStdString(), QXLoginActivationVC::kBlockedText);
}

// An assignment pushed while the window was closed (or left when it closed) waits with the
// service. The pad's home asks whether to answer it now; "Ja" fetches it and shows the amount
// before the PIN, the service records the approval, and "Lukk" leads back to a home that does
// not ask again.
TEST_F(PadPeople, TheHomeOffersAnAssignmentThatWaitedWhileTheWindowWasClosed) {
    enrolAndLogIn(kFirstId, kFirstMobile);
    devserver::AssignmentOrder order;
    order.type = devserver::Assignment::kPayment;
    order.amount = 12550;
    const auto issued = env->assignmentForHolderAlone(kFirstId, order);
    ASSERT_TRUE(issued);
    launch(std::nullopt);
    ASSERT_TRUE(waitFor([&] { return harness->shownPopup().has_value(); }))
        << "waited for the home to ask about the waiting assignment: "
        << testing::PrintToString(chain());
    EXPECT_EQ(harness->shownPopup()->tag, QXiPadRootViewController::kPendingAssignmentAlertTag);
    EXPECT_TRUE(std::dynamic_pointer_cast<QXiPadRootViewController>(
        ui::Application::shared().window().rootViewController()));
    ASSERT_TRUE(harness->pressPopupButton("Ja"));
    std::shared_ptr<IdentificationVC> identification;
    ASSERT_TRUE(waitFor([&] {
        auto navigation = harness->visibleNavigationController();
        identification =
            navigation
                ? std::dynamic_pointer_cast<IdentificationVC>(navigation->topViewController())
                : nullptr;
        return identification && identification->signRequest() != nullptr;
    })) << "waited for the assignment's identification: "
        << testing::PrintToString(chain());
    EXPECT_EQ(identification->identificationType(), IdentificationBaseVC::kTypePassive2cc);
    settle();
    auto* message = qobject_cast<QLabel*>(harness->find("labelMessage"));
    ASSERT_TRUE(message);
    EXPECT_NE(message->text().toStdString().find("Beløp: NOK 125,50"), std::string::npos)
        << message->text().toStdString();
    ASSERT_TRUE(harness->type(kPin));
    settle();
    ASSERT_TRUE(harness->tap("Bekreft"));
    ASSERT_TRUE(waitFor([&] { return chain().back() == "IdSuccessVC"; }))
        << testing::PrintToString(chain());
    EXPECT_EQ(env->service().assignment(issued->requestId)->state,
              devserver::Assignment::State::Approved);
    harness->advance(3.0);
    ASSERT_TRUE(harness->tap("Lukk"));
    ASSERT_TRUE(waitFor([&] {
        return chain().size() == 1 && std::dynamic_pointer_cast<QXiPadRootViewController>(
                                          ui::Application::shared().window().rootViewController());
    })) << "waited for the pad's home: "
        << testing::PrintToString(chain());
    // Its new check finds nothing waiting.
    auto home = std::dynamic_pointer_cast<QXiPadRootViewController>(
        ui::Application::shared().window().rootViewController());
    ASSERT_TRUE(waitFor([&] {
        return home->inputEnabled() && !HttpClient::shared().openExchangeCountForTesting();
    })) << "waited for the home's check";
    settle();
    EXPECT_FALSE(harness->shownPopup());
}

}  // namespace

namespace {

// A request that reaches a pad with several people: the picker, presented over the router,
// asks who answers it, and the request's screen opens for the person picked.
class PadRequestForSeveral : public PadPeople {
  protected:
    void SetUp() override {
        PadPeople::SetUp();
        enrolAndLogIn(kFirstId, kFirstMobile);
        enrolAndLogIn(kSecondId, kSecondMobile);
        people = UserManager::sharedManager()->getAllUsers().value_or(
            std::vector<std::shared_ptr<CDUser>>{});
        ASSERT_EQ(people.size(), 2u);
    }

    std::string nameOf(std::size_t person) const {
        return people.at(person)->commonName.value_or("");
    }
    // The picker that asks who answers a request, when one shows.
    std::shared_ptr<UsersVC> askingPicker() const {
        if (!ui::Application::shared().hasWindow()) return nullptr;
        for (const auto& screen : ui::Application::shared().window().presentationChain()) {
            auto picker = std::dynamic_pointer_cast<UsersVC>(screen);
            if (picker && picker->choosesForDelegate()) return picker;
        }
        return nullptr;
    }
    bool waitForAskingPicker() {
        const bool shown = waitFor([&] { return askingPicker() != nullptr; });
        settle();
        return shown;
    }
    // The ordinary picker as the window's root, with nothing over it.
    bool waitForOrdinaryPicker() {
        const bool shown = waitFor([&] {
            auto picker = shownPicker();
            return picker && !picker->choosesForDelegate() && chain().size() == 1;
        });
        settle();
        return shown;
    }
    // The screen on top of the presented navigation controller, as `T`.
    template <class T>
    std::shared_ptr<T> presentedTop() const {
        auto navigation = harness->visibleNavigationController();
        return navigation ? std::dynamic_pointer_cast<T>(navigation->topViewController()) : nullptr;
    }
    bool waitForPadHomeOf(std::size_t person) {
        return waitFor([&] {
            return std::dynamic_pointer_cast<QXiPadRootViewController>(
                       ui::Application::shared().window().rootViewController()) != nullptr &&
                   UserManager::sharedManager()->currentUser() == people.at(person);
        });
    }

    // The pad's home alone, with nothing on its way; its "Logg ut" leads to the picker.
    void logOutFromTheHome() {
        ASSERT_TRUE(waitFor([&] {
            return chain() == std::vector<std::string>{"QXiPadRootViewController"} &&
                   !QXSRequest::hasUnfinishedRequests();
        })) << testing::PrintToString(chain());
        settle();
        ASSERT_TRUE(harness->tap("Logg ut"));
        ASSERT_TRUE(harness->pressPopupButton("OK"));
        ASSERT_TRUE(waitForOrdinaryPicker());
    }
    // The login over the pad's home, with nothing on its way.
    bool waitForLogin() {
        const bool shown = waitFor([&] {
            return chain() == std::vector<std::string>{"QXiPadRootViewController",
                                                       "QXLoginActivationVC"} &&
                   !QXSRequest::hasUnfinishedRequests();
        });
        settle();
        return shown;
    }
    // The person `person` picked on the asking picker, and the request `requestId` shown to
    // them approved with the PIN.
    void pickAndApprove(std::size_t person, const std::string& requestId) {
        ASSERT_TRUE(harness->tap(nameOf(person)));
        ASSERT_TRUE(waitForIdentification()) << testing::PrintToString(chain());
        ASSERT_NO_FATAL_FAILURE(approveShownRequest(requestId));
    }
    // With the ordinary picker shown, an assignment that only `holder` can open pushed, and
    // the picker that asks who answers it: the assignment.
    void pushAtThePicker(const std::string& holder,
                         std::optional<devserver::IssuedAssignment>& issued,
                         const devserver::AssignmentOrder& order = {}) {
        ASSERT_TRUE(waitForOrdinaryPicker());
        issued = pushedFor(holder, order);
        ASSERT_TRUE(issued);
        ASSERT_TRUE(waitForAskingPicker()) << testing::PrintToString(chain());
    }
    // A payment of 125,50 kr.
    static devserver::AssignmentOrder paymentOrder() {
        devserver::AssignmentOrder payment;
        payment.type = devserver::Assignment::kPayment;
        payment.amount = 12550;
        return payment;
    }
    // The first person, logged in since the enrolment, logged out and picked: their login.
    void openTheFirstPersonsLogin() {
        ASSERT_TRUE(waitForOrdinaryPicker());
        ASSERT_TRUE(harness->tap(nameOf(0)));
        ASSERT_NO_FATAL_FAILURE(logOutFromTheHome());
        ASSERT_FALSE(env->service().wallet(kFirstId)->loggedIn);
        ASSERT_TRUE(harness->tap(nameOf(0)));
        ASSERT_TRUE(waitForLogin()) << testing::PrintToString(chain());
    }
    // The login shown answered with the PIN, fingerprint login declined ("Senere").
    void logInWithPinAndDeclineFingerprint() {
        ASSERT_TRUE(harness->type(kPin));
        settle();
        ASSERT_TRUE(harness->tap("Logg inn"));
        ASSERT_TRUE(waitFor([&] {
            return chain() ==
                   std::vector<std::string>{"QXiPadRootViewController", "QXTouchIDActivationVC"};
        })) << testing::PrintToString(chain());
        settle();
        ASSERT_TRUE(harness->tap("Senere"));
    }

    std::vector<std::shared_ptr<CDUser>> people;
};

// The person picked to answer a pushed request is no longer known to the service. The
// start's route says so by name: "Avbryt" leaves them as they were, and the picker asks
// again who answers; "Aktiver på nytt" removes them alone, and the enrolment's "Avbryt"
// leads back to the person who stays.
TEST_F(PadRequestForSeveral, APersonPickedForARequestWhoseActivationEndedMayDecline) {
    launch(std::nullopt);
    ASSERT_TRUE(waitForOrdinaryPicker());
    const auto issued = env->assignmentForHolderAlone(kSecondId, devserver::AssignmentOrder{});
    ASSERT_TRUE(issued);
    harness->application().handleRemoteNotification({{"cc2request", issued->payload}});
    const auto pickTheForgotten = [&] {
        ASSERT_TRUE(waitForAskingPicker()) << testing::PrintToString(chain());
        env->service().failNext(VazaMid2VerifyMidReqMsg::kType, 1, "MID2ERR_USER_NOT_FOUND",
                                "Vi finner ikke denne enheten. Aktiver den på nytt.");
        ASSERT_TRUE(harness->tap(nameOf(1)));
        ASSERT_TRUE(waitFor([&] { return harness->shownPopup().has_value(); }))
            << testing::PrintToString(chain());
        EXPECT_EQ(harness->shownPopup()->message, QXUIUtil::personUnknownText(nameOf(1)));
        EXPECT_EQ(harness->shownPopup()->buttons,
                  (std::vector<std::string>{"Avbryt", "Aktiver på nytt"}));
    };

    ASSERT_NO_FATAL_FAILURE(pickTheForgotten());
    ASSERT_TRUE(harness->pressPopupButton("Avbryt"));
    ASSERT_NO_FATAL_FAILURE(pickTheForgotten());
    EXPECT_EQ(UserManager::sharedManager()->numberOfUsers(), 2u);

    ASSERT_TRUE(harness->pressPopupButton("Aktiver på nytt"));
    ASSERT_TRUE(waitFor([&] { return presentedTop<QXFirstActivationVC>() != nullptr; }))
        << testing::PrintToString(chain());
    settle();
    EXPECT_EQ(UserManager::sharedManager()->numberOfUsers(), 1u);
    harness->pressKey(Qt::Key_Escape);
    // The request was for the person removed: said, and the one who stays is at their home.
    ASSERT_TRUE(waitFor([&] { return harness->shownPopup().has_value(); }))
        << testing::PrintToString(chain());
    EXPECT_EQ(harness->shownPopup()->message, StartupVC::kNotForAnyoneHereText);
    ASSERT_TRUE(harness->pressPopupButton("OK"));
    EXPECT_TRUE(waitForPadHomeOf(0)) << testing::PrintToString(chain());
}

// The login of a person the service no longer knows, on a pad two people share: the PIN
// meets it, and the person is told so by name. "Avbryt" leads back to the picker with both;
// "Aktiver på nytt" removes that person alone and opens the enrolment over the picker, whose
// "Avbryt" leads back to the other person.
TEST_F(PadRequestForSeveral, TheLoginOfAPersonWhoseActivationEndedMayDecline) {
    launch(std::nullopt);
    ASSERT_NO_FATAL_FAILURE(openTheFirstPersonsLogin());
    const auto typeThePin = [&] {
        env->service().failNext(VazaMid2AppLoginReqMsg::kType, 1, "MID2ERR_USER_NOT_FOUND",
                                "Vi finner ikke denne enheten. Aktiver den på nytt.");
        ASSERT_TRUE(harness->type(kPin));
        settle();
        ASSERT_TRUE(harness->tap("Logg inn"));
        ASSERT_TRUE(waitFor([&] { return harness->shownPopup().has_value(); }))
            << "waited for the login's answer";
        EXPECT_EQ(harness->shownPopup()->message, QXUIUtil::personUnknownText(nameOf(0)));
        EXPECT_EQ(harness->shownPopup()->buttons,
                  (std::vector<std::string>{"Avbryt", "Aktiver på nytt"}));
    };
    ASSERT_NO_FATAL_FAILURE(typeThePin());
    ASSERT_TRUE(harness->pressPopupButton("Avbryt"));
    ASSERT_TRUE(waitForOrdinaryPicker()) << testing::PrintToString(chain());
    EXPECT_EQ(pickerTiles(*shownPicker()),
              (std::vector<std::string>{nameOf(0), nameOf(1), "Ny bruker"}));

    ASSERT_TRUE(harness->tap(nameOf(0)));
    ASSERT_TRUE(waitForLogin()) << testing::PrintToString(chain());
    ASSERT_NO_FATAL_FAILURE(typeThePin());
    ASSERT_TRUE(harness->pressPopupButton("Aktiver på nytt"));
    ASSERT_TRUE(waitFor([&] {
        return shownPicker() && presentedTop<QXFirstActivationVC>() != nullptr;
    })) << testing::PrintToString(chain());
    settle();
    harness->pressKey(Qt::Key_Escape);
    ASSERT_TRUE(waitForOrdinaryPicker()) << testing::PrintToString(chain());
    EXPECT_EQ(pickerTiles(*shownPicker()), (std::vector<std::string>{nameOf(1), "Ny bruker"}));
}

// The service pushes the second person's payment while the picker shows. The picker asks
// who answers it; left with Escape, the assignment stays unanswered with the service and
// the ordinary picker comes back. Pushed again, the first person is told it is not theirs;
// the second sees the amount and the shop, approves with the PIN, the service records the
// approval, and that person's home follows the result's "Lukk".
TEST_F(PadRequestForSeveral, APushedAssignmentReachesItsHolderThroughThePicker) {
    launch(std::nullopt);
    ASSERT_TRUE(waitForOrdinaryPicker());
    devserver::AssignmentOrder order;
    order.type = devserver::Assignment::kPayment;
    order.amount = 12550;
    const auto issued = env->assignmentForHolderAlone(kSecondId, order);
    ASSERT_TRUE(issued);
    const auto pushIt = [&] {
        harness->application().handleRemoteNotification({{"cc2request", issued->payload}});
    };

    pushIt();
    ASSERT_TRUE(waitForAskingPicker()) << "waited for the picker to ask who answers";
    auto asking = askingPicker();
    ASSERT_TRUE(asking->promptLabel());
    EXPECT_EQ(asking->promptLabel()->text().toStdString(), "Velg hvem forespørselen gjelder.");
    EXPECT_FALSE(ui::isHidden(asking->promptLabel()));
    // Only the people here: an enrolment from here would end on the ordinary picker.
    EXPECT_EQ(pickerTiles(*asking), (std::vector<std::string>{nameOf(0), nameOf(1)}));
    EXPECT_TRUE(harness->find("Avbryt"));
    harness->snapshot("pad-picker-asks-who-answers");
    harness->window().rotateTo(InterfaceOrientation::LandscapeLeft);
    settle();
    const QRect prompt = asking->promptLabel()->geometry();
    EXPECT_LT(prompt.bottom(), asking->scrollView()->geometry().top());
    EXPECT_EQ(prompt.center().x(), asking->scrollView()->geometry().center().x());
    harness->snapshot("pad-picker-asks-who-answers-landscape");
    harness->window().rotateTo(InterfaceOrientation::Portrait);
    settle();

    harness->pressKey(Qt::Key_Escape);
    ASSERT_TRUE(waitForOrdinaryPicker()) << testing::PrintToString(chain());
    EXPECT_EQ(env->service().assignment(issued->requestId)->state,
              devserver::Assignment::State::Pending);

    pushIt();
    ASSERT_TRUE(waitForAskingPicker());
    ASSERT_TRUE(harness->tap(nameOf(0)));
    settle();
    ASSERT_TRUE(harness->shownPopup()) << "waited for the first person to be told";
    EXPECT_EQ(harness->shownPopup()->message,
              "Oppdraget gjelder ikke " + nameOf(0) + ". Velg brukeren det gjelder.");
    ASSERT_TRUE(harness->pressPopupButton("OK"));
    settle();
    ASSERT_TRUE(askingPicker()) << "the picker stays to be answered again";

    ASSERT_TRUE(harness->tap(nameOf(1)));
    std::shared_ptr<IdentificationVC> identification;
    ASSERT_TRUE(waitFor([&] {
        identification = presentedTop<IdentificationVC>();
        return identification && identification->signRequest() != nullptr;
    })) << "waited for the assignment's identification: "
        << testing::PrintToString(chain());
    EXPECT_EQ(identification->identificationType(), IdentificationBaseVC::kType2ccPayload);
    EXPECT_EQ(UserManager::sharedManager()->currentUser(), people[1]);
    settle();
    auto* message = qobject_cast<QLabel*>(harness->find("labelMessage"));
    ASSERT_TRUE(message);
    EXPECT_NE(message->text().toStdString().find("Beløp: NOK 125,50"), std::string::npos)
        << message->text().toStdString();
    harness->snapshot("pad-pushed-assignment-second-person");
    ASSERT_TRUE(harness->type(kPin));
    settle();
    ASSERT_TRUE(harness->tap("Bekreft"));
    ASSERT_TRUE(waitFor([&] { return chain().back() == "IdSuccessVC"; }))
        << testing::PrintToString(chain());
    const auto answered = env->service().assignment(issued->requestId);
    ASSERT_TRUE(answered);
    EXPECT_EQ(answered->state, devserver::Assignment::State::Approved);
    EXPECT_EQ(answered->answer, devserver::Assignment::Answer::HolderPin);
    harness->advance(3.0);
    ASSERT_TRUE(harness->tap("Lukk"));
    EXPECT_TRUE(waitForPadHomeOf(1)) << "waited for the second person's home";
}

// A payment pushed to the minimised pad: the desktop's notification brings the window back
// to the picker that asks who answers. Put aside there, by Escape or by "Avbryt", the request
// is in front of nobody, and its notification goes, though the service still waits for an
// answer. Pushed again, the notification comes back, and leads to the request once more,
// which its holder answers.
TEST_F(PadRequestForSeveral, ARequestPutAsideAtThePickerTakesItsNotificationAlong) {
    launch(std::nullopt);
    ASSERT_TRUE(waitForOrdinaryPicker());
    const auto issued = env->assignmentForHolderAlone(kSecondId, paymentOrder());
    ASSERT_TRUE(issued);
    ui::Window& window = harness->window();
    // The window minimised and the payment pushed: its notification, clicked.
    const auto pushedAndClicked = [&] {
        attention->asked.clear();
        attention->withdrawals = 0;
        window.showMinimized();
        ASSERT_TRUE(harness->waitUntil([&] { return window.isMinimized(); }, kEventBound))
            << "waited for the window to be minimised";
        harness->application().handleRemoteNotification({{"cc2request", issued->payload}});
        ASSERT_EQ(attention->asked.size(), 1u);
        ASSERT_TRUE(attention->asked[0].minimised);
        attention->asked[0].bringBack();
        ASSERT_TRUE(harness->waitUntil([&] { return !window.isMinimized(); }, kEventBound))
            << "waited for the click to bring the window back";
        ASSERT_TRUE(waitForAskingPicker()) << testing::PrintToString(chain());
        EXPECT_EQ(attention->withdrawals, 0) << "withdrawn while the request is asked about";
    };
    for (const bool byEscape : {true, false}) {
        SCOPED_TRACE(byEscape ? "Escape" : "Avbryt");
        ASSERT_NO_FATAL_FAILURE(pushedAndClicked());
        if (byEscape) {
            harness->pressKey(Qt::Key_Escape);
        } else {
            ASSERT_TRUE(harness->tap("Avbryt"));
        }
        ASSERT_TRUE(waitForOrdinaryPicker()) << testing::PrintToString(chain());
        EXPECT_TRUE(harness->waitUntil([&] { return attention->withdrawals == 1; }, kEventBound))
            << "waited for the notification to be withdrawn";
        EXPECT_EQ(env->service().assignment(issued->requestId)->state,
                  devserver::Assignment::State::Pending);
    }

    ASSERT_NO_FATAL_FAILURE(pushedAndClicked());
    ASSERT_NO_FATAL_FAILURE(pickAndApprove(1, issued->requestId));
    EXPECT_TRUE(waitForPadHomeOf(1)) << testing::PrintToString(chain());
    EXPECT_EQ(attention->withdrawals, 1);
}

// A payload sealed for one person opens by chance under another's keys too, about once in
// 256 pushes: its first eight bytes, which nobody reads, are sealed anew until it does. The
// other person picked is refused by the service and told it is not theirs, the picker asks
// again, and its holder answers it.
TEST_F(PadRequestForSeveral, AnAssignmentThatAlsoOpensUnderSomeoneElsesKeysReachesOnlyItsHolder) {
    launch(std::nullopt);
    ASSERT_TRUE(waitForOrdinaryPicker());
    const auto issued = env->assignmentForHolderAlone(kSecondId, devserver::AssignmentOrder{});
    ASSERT_TRUE(issued);
    const auto sealed = dataFromBase64EncodedString(issued->payload);
    ASSERT_TRUE(sealed);
    auto plain =
        des3_decrypt_buffer(*sealed, *people[1]->midChallengeRequestKey, DesPadding::Pkcs5);
    ASSERT_TRUE(plain);
    std::optional<std::string> alsoOpening;
    for (std::uint32_t attempt = 0; attempt < (1u << 16) && !alsoOpening; ++attempt) {
        for (std::size_t i = 0; i < 4; ++i)
            (*plain)[i] = static_cast<std::uint8_t>(attempt >> (8 * i));
        const auto resealed =
            des3_encrypt_buffer(*plain, *people[1]->midChallengeRequestKey, DesPadding::Pkcs5);
        ASSERT_TRUE(resealed);
        if (QXS2ccRequest::paddingUnder(stringByHexifyingData(*resealed),
                                        *people[0]->midChallengeRequestKey) > 0)
            alsoOpening = base64EncodedString(*resealed);
    }
    ASSERT_TRUE(alsoOpening) << "no sealing of the payload opens under the first person's keys";

    harness->application().handleRemoteNotification({{"cc2request", *alsoOpening}});
    ASSERT_TRUE(waitForAskingPicker()) << "waited for the picker to ask who answers";
    ASSERT_TRUE(harness->tap(nameOf(0)));
    ASSERT_TRUE(waitFor([&] { return harness->shownPopup().has_value(); }))
        << testing::PrintToString(chain());
    EXPECT_EQ(harness->shownPopup()->message,
              "Oppdraget gjelder ikke " + nameOf(0) + ". Velg brukeren det gjelder.");
    ASSERT_TRUE(harness->pressPopupButton("OK"));
    ASSERT_TRUE(waitForAskingPicker()) << testing::PrintToString(chain());
    ASSERT_TRUE(harness->tap(nameOf(1)));
    std::shared_ptr<IdentificationVC> identification;
    EXPECT_TRUE(waitFor([&] {
        identification = presentedTop<IdentificationVC>();
        return identification && identification->signRequest() != nullptr;
    })) << "waited for the assignment's identification: "
        << testing::PrintToString(chain());
    EXPECT_EQ(UserManager::sharedManager()->currentUser(), people[1]);
}

// An assignment for somebody who is not on this pad (any more) cannot be answered here:
// the window says so, the ordinary picker shows, and nothing reaches the service.
TEST_F(PadRequestForSeveral, AnAssignmentForNobodyHereIsToldAndLeavesThePicker) {
    enrolAndLogIn(kThirdId, kThirdMobile);
    auto manager = UserManager::sharedManager();
    ASSERT_TRUE(manager->deleteUser(manager->currentUser()));
    ASSERT_EQ(manager->numberOfUsers(), 2u);
    const auto issued = env->assignmentForHolderAlone(kThirdId, devserver::AssignmentOrder{});
    ASSERT_TRUE(issued);
    launch(withPush(issued->payload));
    ASSERT_TRUE(waitFor([&] { return harness->shownPopup().has_value(); }))
        << "waited for the window to say the assignment cannot be answered";
    EXPECT_EQ(harness->shownPopup()->message, StartupVC::kNotForAnyoneHereText);
    harness->snapshot("pad-assignment-for-nobody-here");
    ASSERT_TRUE(harness->pressPopupButton("OK"));
    ASSERT_TRUE(waitForOrdinaryPicker()) << testing::PrintToString(chain());
    EXPECT_FALSE(askingPicker());
    EXPECT_EQ(env->service().assignment(issued->requestId)->state,
              devserver::Assignment::State::Pending);
}

// The same pushed to the minimised pad: the window says why nothing opens where nobody sees
// it, so the notification stays; it goes once the person brings the window to the front
// themselves, with the words in front of them.
TEST_F(PadRequestForSeveral, APushForNobodyHereKeepsItsNotificationUntilTheWindowIsSeen) {
    enrolAndLogIn(kThirdId, kThirdMobile);
    auto manager = UserManager::sharedManager();
    ASSERT_TRUE(manager->deleteUser(manager->currentUser()));
    const auto issued = env->assignmentForHolderAlone(kThirdId, devserver::AssignmentOrder{});
    ASSERT_TRUE(issued);
    launch(std::nullopt);
    ASSERT_TRUE(waitForOrdinaryPicker());
    ui::Window& window = harness->window();
    window.showMinimized();
    ASSERT_TRUE(harness->waitUntil([&] { return window.isMinimized(); }, kEventBound))
        << "waited for the window to be minimised";
    attention->asked.clear();
    attention->withdrawals = 0;
    harness->application().handleRemoteNotification({{"cc2request", issued->payload}});
    ASSERT_EQ(attention->asked.size(), 1u);
    EXPECT_TRUE(attention->asked[0].minimised);
    harness->advance(5.0);
    EXPECT_EQ(attention->withdrawals, 0) << "withdrawn while the window was minimised";

    window.showNormal();
    window.activateWindow();
    EXPECT_TRUE(harness->waitUntil([&] { return attention->withdrawals == 1; }, kEventBound))
        << "waited for the notification to go once the window was in front";
    ASSERT_TRUE(harness->shownPopup());
    EXPECT_EQ(harness->shownPopup()->message, StartupVC::kNotForAnyoneHereText);
    ASSERT_TRUE(harness->pressPopupButton("OK"));
    ASSERT_TRUE(waitForOrdinaryPicker()) << testing::PrintToString(chain());
    EXPECT_EQ(attention->withdrawals, 1);
    EXPECT_EQ(env->service().assignment(issued->requestId)->state,
              devserver::Assignment::State::Pending);
}

// The second person's pushed payment, on a pad shared by two: three wrong PINs block the
// PIN. From the computer's keyboard alone, the alert's "Fortsett" leads to self-service and
// its "Avbryt" back: the PIN stays blocked, so the assignment is cancelled with the service,
// the result says so, and its "Lukk" leads to the picker, where the first person logs in.
TEST_F(PadRequestForSeveral, APinBlockedInsideAPushedPaymentEndsItAndLeadsToThePicker) {
    RecordingWebBackend::install();
    launch(std::nullopt);
    const devserver::AssignmentOrder order = paymentOrder();
    std::optional<devserver::IssuedAssignment> issued;
    ASSERT_NO_FATAL_FAILURE(pushAtThePicker(kSecondId, issued, order));
    ASSERT_TRUE(harness->tap(nameOf(1)));
    auto identification = waitForIdentification();
    ASSERT_TRUE(identification) << testing::PrintToString(chain());
    ASSERT_NO_FATAL_FAILURE(blockThePin(kSecondId));
    harness->snapshot("pad-pin-blocked-in-approval");

    harness->pressKey(Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return chain().back() == "SelfServiceVC"; }))
        << testing::PrintToString(chain());
    settle();
    harness->pressKey(Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] {
        return env->service().assignment(issued->requestId)->state ==
               devserver::Assignment::State::Cancelled;
    })) << "waited for the service to record the cancel: "
        << testing::PrintToString(chain());
    ASSERT_TRUE(waitFor([&] { return chain().back() == "IdSuccessVC"; }))
        << testing::PrintToString(chain());
    harness->advance(3.0);
    settle();
    EXPECT_FALSE(harness->shownPopup()) << harness->shownPopup()->message;
    harness->snapshot("pad-pin-blocked-in-approval-cancelled");
    ASSERT_TRUE(harness->tap("Lukk"));
    ASSERT_TRUE(waitForOrdinaryPicker()) << testing::PrintToString(chain());
    EXPECT_EQ(pickerTiles(*shownPicker()),
              (std::vector<std::string>{nameOf(0), nameOf(1), "Ny bruker"}));
    EXPECT_FALSE(harness->shownPopup());

    // The other person is not held up.
    ASSERT_TRUE(harness->tap(nameOf(0)));
    EXPECT_TRUE(waitForPadHomeOf(0)) << testing::PrintToString(chain());
    RecordingWebBackend::uninstall();
}

// The second person's pushed payment is open with two digits typed when a push for the
// first person arrives. The open payment is cancelled with the service and the window says
// so; the picker asks who answers the new assignment, and the first person approves it and
// reaches their own home.
TEST_F(PadRequestForSeveral, APushOverAnOpenApprovalCancelsItAndGoesThroughThePicker) {
    launch(std::nullopt);
    const devserver::AssignmentOrder payment = paymentOrder();
    std::optional<devserver::IssuedAssignment> open;
    ASSERT_NO_FATAL_FAILURE(pushAtThePicker(kSecondId, open, payment));
    ASSERT_TRUE(harness->tap(nameOf(1)));
    auto identification = waitForIdentification();
    ASSERT_TRUE(identification) << testing::PrintToString(chain());
    ASSERT_TRUE(harness->type("12"));
    settle();

    devserver::AssignmentOrder order;
    order.text = "Logg inn hos Banken";
    const auto next = pushedFor(kFirstId, order);
    ASSERT_TRUE(next);
    ASSERT_TRUE(waitFor([&] {
        return env->service().assignment(open->requestId)->state ==
               devserver::Assignment::State::Cancelled;
    })) << "waited for the service to record the open payment's cancel: "
        << testing::PrintToString(chain());
    ASSERT_TRUE(waitFor([&] { return harness->shownPopup().has_value(); }))
        << "waited for the window to say so";
    EXPECT_EQ(harness->shownPopup()->message, DazodozRozodeVazAppDelegate::kOpenRequestEndedText);
    ASSERT_TRUE(harness->pressPopupButton("OK"));
    ASSERT_TRUE(waitForAskingPicker()) << testing::PrintToString(chain());
    harness->snapshot("pad-push-over-open-approval-picker");
    ASSERT_TRUE(harness->tap(nameOf(0)));
    identification = waitForIdentification();
    ASSERT_TRUE(identification) << testing::PrintToString(chain());
    EXPECT_EQ(UserManager::sharedManager()->currentUser(), people[0]);
    EXPECT_EQ(identification->signRequest()->text, order.text);
    ASSERT_NO_FATAL_FAILURE(approveShownRequest(next->requestId));
    EXPECT_TRUE(waitForPadHomeOf(0)) << testing::PrintToString(chain());
    EXPECT_EQ(env->service().assignment(open->requestId)->state,
              devserver::Assignment::State::Cancelled);
}

// The bar's "Avbryt" on the second person's pushed payment while the service is slow: the
// flow closes at once and what shows next checks the enrolment while the cancel is on its
// way. However the service orders what reaches it together, the check goes only after the
// cancel's answer: the service takes both, the payment ends cancelled, and nothing is said.
TEST_F(PadRequestForSeveral, ACancelOnItsWayReachesTheServiceBeforeTheChecksAfterIt) {
    launch(std::nullopt);
    std::optional<devserver::IssuedAssignment> open;
    ASSERT_NO_FATAL_FAILURE(pushAtThePicker(kSecondId, open, paymentOrder()));
    ASSERT_TRUE(harness->tap(nameOf(1)));
    ASSERT_TRUE(waitForIdentification()) << testing::PrintToString(chain());

    auto replies = std::make_unique<HeldReplies>(*env, "vaza.dazodoz.no");
    ASSERT_TRUE(harness->tap("Avbryt"));
    ASSERT_TRUE(waitFor([&] { return replies->held() > 0 && chain().size() == 1; }))
        << "waited for the cancel to be sent and the flow to close: "
        << testing::PrintToString(chain());
    settle();
    harness->advance(1.0);
    settle();
    // The cancel answered, or a refusal told, and nothing left on its way.
    const auto done = [&] {
        return (env->service().assignment(open->requestId)->state !=
                    devserver::Assignment::State::Pending ||
                harness->shownPopup().has_value()) &&
               !QXSRequest::hasUnfinishedRequests() &&
               HttpClient::shared().openExchangeCountForTesting() == 0;
    };
    std::size_t mostAtOnce = 0;
    ASSERT_NO_FATAL_FAILURE(
        releaseNewestFirst(*replies, done, "the cancel and the checks to be answered", mostAtOnce));
    replies.reset();
    settle();
    EXPECT_EQ(mostAtOnce, 1u);
    EXPECT_EQ(env->service().assignment(open->requestId)->state,
              devserver::Assignment::State::Cancelled);
    EXPECT_FALSE(harness->shownPopup()) << harness->shownPopup()->message;
}

// "Bytt bruker" while the first person's login waits for the service: the login would go
// on signed as the person picked meanwhile, and the PIN the first person typed be lost
// unseen. The switch waits: the answer comes to the person who typed the PIN, whose home
// follows; nothing counts against the second person, who is picked once the first has
// logged out.
TEST_F(PadRequestForSeveral, SwitchingPersonWaitsForTheLoginOnItsWay) {
    launch(std::nullopt);
    ASSERT_NO_FATAL_FAILURE(openTheFirstPersonsLogin());

    {
        HeldReplies replies(*env, "vaza.dazodoz.no");
        ASSERT_TRUE(harness->type(kPin));
        settle();
        harness->pressKey(Qt::Key_Return);
        ASSERT_TRUE(waitFor([&] { return replies.held() > 0; }))
            << "waited for the login to reach the service";
        harness->tap("Bytt bruker");
        settle();
        EXPECT_EQ(chain(),
                  (std::vector<std::string>{"QXiPadRootViewController", "QXLoginActivationVC"}));
        EXPECT_EQ(UserManager::sharedManager()->currentUser(), people[0]);
    }
    // The answer reaches the person who typed the PIN.
    ASSERT_TRUE(waitFor([&] { return chain().back() == "QXTouchIDActivationVC"; }))
        << testing::PrintToString(chain());
    EXPECT_TRUE(env->service().wallet(kFirstId)->loggedIn);
    EXPECT_EQ(env->service().enrolledUser(kFirstId)->pinTries, 0);
    EXPECT_EQ(env->service().enrolledUser(kSecondId)->pinTries, 0);
    settle();
    ASSERT_TRUE(harness->tap("Senere"));
    ASSERT_TRUE(waitFor([&] {
        return chain() == std::vector<std::string>{"QXiPadRootViewController"} &&
               !QXSRequest::hasUnfinishedRequests();
    })) << testing::PrintToString(chain());
    EXPECT_EQ(UserManager::sharedManager()->currentUser(), people[0]);

    // Now the second person.
    settle();
    ASSERT_TRUE(harness->tap("Logg ut"));
    ASSERT_TRUE(harness->pressPopupButton("OK"));
    ASSERT_TRUE(waitForOrdinaryPicker());
    ASSERT_TRUE(harness->tap(nameOf(1)));
    EXPECT_TRUE(waitForPadHomeOf(1));
    EXPECT_TRUE(waitFor([&] {
        return chain() == std::vector<std::string>{"QXiPadRootViewController"} &&
               !QXSRequest::hasUnfinishedRequests();
    })) << testing::PrintToString(chain());
}

// The first person's login is on its way when a push for the second person puts the
// picker in its place. The login is answered after its screen has gone: nobody saw the
// first person's session open, so when someone picks that person later, the PIN is asked
// for, not their home opened.
TEST_F(PadRequestForSeveral, ALoginAnsweredAfterItsScreenHasGoneAsksForThePinAgain) {
    launch(std::nullopt);
    ASSERT_NO_FATAL_FAILURE(openTheFirstPersonsLogin());

    devserver::AssignmentOrder order;
    order.text = "Logg inn hos Banken";
    const auto issued = env->assignmentForHolderAlone(kSecondId, order);
    ASSERT_TRUE(issued);
    {
        HeldReplies replies(*env, "vaza.dazodoz.no");
        ASSERT_TRUE(harness->type(kPin));
        settle();
        harness->pressKey(Qt::Key_Return);
        ASSERT_TRUE(waitFor([&] { return replies.held() > 0; }))
            << "waited for the login to reach the service";
        harness->application().handleRemoteNotification({{"cc2request", issued->payload}});
        ASSERT_TRUE(waitForAskingPicker()) << testing::PrintToString(chain());
    }
    // The login is answered: the service opens the first person's session.
    ASSERT_TRUE(waitFor([&] { return env->service().wallet(kFirstId)->loggedIn; }))
        << "waited for the service to answer the login";
    settle();
    ASSERT_TRUE(askingPicker()) << testing::PrintToString(chain());
    ASSERT_TRUE(harness->tap(nameOf(1)));
    auto identification = waitForIdentification();
    ASSERT_TRUE(identification) << testing::PrintToString(chain());
    ASSERT_NO_FATAL_FAILURE(approveShownRequest(issued->requestId));
    ASSERT_TRUE(waitForPadHomeOf(1)) << testing::PrintToString(chain());
    ASSERT_NO_FATAL_FAILURE(logOutFromTheHome());

    // Someone picks the first person, also after the window was closed: the PIN is asked for.
    reopenWindow();
    ASSERT_TRUE(waitForOrdinaryPicker()) << testing::PrintToString(chain());
    ASSERT_TRUE(harness->tap(nameOf(0)));
    EXPECT_TRUE(waitForLogin()) << testing::PrintToString(chain());
    ASSERT_TRUE(UserManager::sharedManager()->currentUser());
    EXPECT_EQ(UserManager::sharedManager()->currentUser()->objectID(), people[0]->objectID());

    // And so at the next pick, and after the window is closed, until the PIN opens it: the
    // service still holds it open.
    ASSERT_TRUE(harness->tap("Bytt bruker"));
    ASSERT_TRUE(waitForOrdinaryPicker()) << testing::PrintToString(chain());
    ASSERT_TRUE(harness->tap(nameOf(0)));
    EXPECT_TRUE(waitForLogin()) << testing::PrintToString(chain());
    reopenWindow();
    ASSERT_TRUE(waitForOrdinaryPicker()) << testing::PrintToString(chain());
    ASSERT_TRUE(harness->tap(nameOf(0)));
    EXPECT_TRUE(waitForLogin()) << testing::PrintToString(chain());
    EXPECT_TRUE(env->service().wallet(kFirstId)->loggedIn);
}

// A shop's web payment link on a pad with two people: the person picked sees the amount on
// the approval form, and the PIN pays as that person; the browser gets the shop's
// completion page.
// On a pad two people share, the person enrolled last has a shop's payment open when a push
// for the other person ends it, and the cancel's answer is lost after the service took it.
// The cancel is that person's: it is asked again only under their keys, at their home. The
// other person answers their request and stays at home: nothing goes for the shop's
// payment, and nothing is said of it there. Picked, the payment's person hears at their home
// that it was cancelled, once, as the service holds it.
TEST_F(PadRequestForSeveral, ALostCancelOfAShopsRequestIsAskedAgainOnlyUnderItsPersonsKeys) {
    WireRelay wire(*env);
    devserver::SignRequestOrder order;
    order.type = 1;
    order.text = "Betal 125,50 kr til Butikken";
    order.amount = 12550;
    const std::string payload =
        env->service().identification().placeWebRequest("id.dazodoz.no", order);
    launch(withUrl("ridizavodurirav://sign?request=" + payload));
    ASSERT_TRUE(waitForAskingPicker()) << testing::PrintToString(chain());
    ASSERT_TRUE(harness->tap(nameOf(1)));
    std::shared_ptr<QXSignRequestVC> approval;
    ASSERT_TRUE(waitFor([&] {
        approval = presentedTop<QXSignRequestVC>();
        return approval && approval->spView() && approval->signRequestType() == 1 &&
               !approval->placeholderView() && !QXSRequest::hasUnfinishedRequests();
    })) << "waited for the approval form: "
        << testing::PrintToString(chain());
    settle();
    const auto placed = [&] {
        const auto all = env->service().identification().placedRequests();
        return all.empty() ? devserver::PlacedSignRequest{} : all.front();
    };
    const std::string webPath = devserver::IdentificationService::kServicePath;
    wire.fault(WireRelay::Fault::DropAfterTheService, {"", webPath});
    devserver::AssignmentOrder pushed;
    pushed.text = "Logg inn hos Banken";
    const auto next = pushedFor(kFirstId, pushed);
    ASSERT_TRUE(next);
    ASSERT_TRUE(waitFor([&] { return harness->shownPopup().has_value(); }))
        << "waited for the push's end of the payment to be told: "
        << testing::PrintToString(chain());
    EXPECT_EQ(harness->shownPopup()->message, InterruptedApproval::kCancelUnconfirmedText);
    EXPECT_EQ(placed().state, devserver::PlacedSignRequest::State::Cancelled);
    ASSERT_TRUE(harness->pressPopupButton("OK"));
    const std::size_t sentSoFar = wire.exchangesTo(webPath);

    ASSERT_TRUE(waitForAskingPicker()) << testing::PrintToString(chain());
    ASSERT_NO_FATAL_FAILURE(pickAndApprove(0, next->requestId));
    ASSERT_TRUE(waitFor([&] {
        return chain() == std::vector<std::string>{"QXiPadRootViewController"} &&
               !QXSRequest::hasUnfinishedRequests();
    })) << testing::PrintToString(chain());
    harness->advance(3.0);
    settle();
    EXPECT_FALSE(harness->shownPopup()) << harness->shownPopup()->message;
    EXPECT_EQ(wire.exchangesTo(webPath), sentSoFar)
        << "the payment's cancel went again under the other person's keys";
    ASSERT_NO_FATAL_FAILURE(logOutFromTheHome());

    ASSERT_TRUE(harness->tap(nameOf(1)));
    const std::string told =
        "Betalingen «" + order.text + "» på NOK 125,50 ble avbrutt fordi et nytt oppdrag kom inn.";
    std::vector<std::string> said;
    ASSERT_TRUE(waitFor([&] {
        const auto popup = harness->shownPopup();
        if (popup && (said.empty() || said.back() != popup->message))
            said.push_back(popup->message);
        return popup && popup->message == told;
    })) << "waited for the cancel to be told at its person's home: "
        << testing::PrintToString(said) << testing::PrintToString(chain());
    EXPECT_TRUE(waitForPadHomeOf(1));
    EXPECT_GT(wire.exchangesTo(webPath), sentSoFar);
    EXPECT_EQ(placed().state, devserver::PlacedSignRequest::State::Cancelled);
    ASSERT_TRUE(harness->pressPopupButton("OK"));
}

TEST_F(PadRequestForSeveral, AMerchantsPaymentLinkIsPaidByThePersonPicked) {
    devserver::SignRequestOrder order;
    order.type = 1;
    order.text = "Betal 125,50 kr til Butikken";
    order.amount = 12550;
    const std::string payload =
        env->service().identification().placeWebRequest("id.dazodoz.no", order);
    launch(withUrl("ridizavodurirav://sign?request=" + payload));
    ASSERT_TRUE(waitForAskingPicker()) << testing::PrintToString(chain());
    ASSERT_TRUE(harness->tap(nameOf(0)));
    std::shared_ptr<QXSignRequestVC> approval;
    ASSERT_TRUE(waitFor([&] {
        approval = presentedTop<QXSignRequestVC>();
        return approval && approval->spView() && approval->signRequestType() == 1 &&
               !approval->placeholderView();
    })) << "waited for the approval form: "
        << testing::PrintToString(chain());
    settle();
    EXPECT_EQ(UserManager::sharedManager()->currentUser(), people[0]);
    harness->snapshot("pad-merchant-payment-first-person");
    ASSERT_TRUE(harness->tap("pinTextField"));
    settle();
    ASSERT_TRUE(harness->type(kPin));
    settle();
    ASSERT_TRUE(harness->tap("Betal"));
    const auto placed = [&] {
        const auto all = env->service().identification().placedRequests();
        return all.empty() ? devserver::PlacedSignRequest{} : all.front();
    };
    ASSERT_TRUE(waitFor([&] {
        return placed().state == devserver::PlacedSignRequest::State::Approved;
    })) << "waited for the service to record the payment";
    EXPECT_EQ(placed().approvedBy, kFirstId);
    EXPECT_EQ(placed().approvedAmount, 12550);
    ASSERT_TRUE(waitFor([&] { return !launcher->opened.empty(); }));
    EXPECT_EQ(launcher->opened.back(), order.completeUrl);
}

}  // namespace

namespace {

// A shop's identification link on a pad whose person also has an assignment waiting: the
// question about the assignment comes first, as on the phone, and "Nei" goes on to the
// shop's request instead of asking again.
TEST_F(PadPeople, DecliningAWaitingAssignmentGoesOnToTheLinksRequest) {
    enrolAndLogIn(kFirstId, kFirstMobile);
    ASSERT_TRUE(env->assignmentForHolderAlone(kFirstId, devserver::AssignmentOrder{}));
    const std::string payload = env->service().identification().placeWebRequest(
        "id.dazodoz.no", devserver::SignRequestOrder{});
    launch(withUrl("ridizavodurirav://sign?request=" + payload));
    ASSERT_TRUE(waitFor([&] { return harness->shownPopup().has_value(); }))
        << "waited for the question about the waiting assignment";
    EXPECT_EQ(harness->shownPopup()->tag, StartupVC::kPendingAssignmentAlertTag);
    ASSERT_TRUE(harness->pressPopupButton("Nei"));
    // Loaded, so that the test leaves no load on its way.
    std::shared_ptr<IdentificationWebVC> identification;
    ASSERT_TRUE(waitFor([&] {
        auto navigation = harness->visibleNavigationController();
        identification =
            navigation
                ? std::dynamic_pointer_cast<IdentificationWebVC>(navigation->topViewController())
                : nullptr;
        return identification && identification->requestHasLoaded();
    })) << "waited for the shop's identification: "
        << testing::PrintToString(chain());
    settle();
    ASSERT_TRUE(identification->signRequest());
    EXPECT_TRUE(identification->signRequest()->valid);
    EXPECT_FALSE(harness->shownPopup());
}

}  // namespace

namespace {

// The free area of a screen of `size` less the title bar a window manager puts on the window,
// which the offscreen platform does not draw: the room a window there really has.
QRect desktopFreeArea(QSize size) {
    return QRect(0, 0, size.width(), size.height() - 36);
}

// The pad on a desktop 768 pixels high, 1024 or 1366 wide: the window shows part of the
// screen and scrolls. The keys stand on the bottom of the part shown and the screens keep
// what takes them above; the turned pad is as wide as the room. A person's roads there,
// upright and turned, and turned in the middle of a form: the login with wrong PINs, the
// home, a pushed payment's approval with a wrong PIN, and its result.
class PadOnAShortDesktop : public PadPeople, public testing::WithParamInterface<QSize> {
  protected:
    void SetUp() override {
        PadPeople::SetUp();
        ui::Application::shared().window().setAvailableDesktopArea(desktopFreeArea(GetParam()));
    }

    std::string shot(const std::string& name) const {
        return "pad-" + std::to_string(GetParam().width()) + "x" +
               std::to_string(GetParam().height()) + "-" + name;
    }
    void turn(ui::InterfaceOrientation orientation) {
        harness->window().rotateTo(orientation);
        settle();
    }
    // The keys, and each named view, show whole, none under the keys.
    void expectSeen(const std::vector<std::string>& names) {
        ASSERT_TRUE(ui::Keyboard::shared().isVisible()) << "the keys went down";
        int keys = 0;
        for (auto* key : harness->window().keyboardLayer()->findChildren<QAbstractButton*>()) {
            if (!key->isVisible()) continue;
            EXPECT_TRUE(harness->seenWhole(key)) << "key " << key->text().toStdString();
            ++keys;
        }
        EXPECT_GE(keys, 11);
        for (const auto& name : names) EXPECT_TRUE(harness->seenWhole(name));
    }
    void typePin(const std::string& pin, const std::string& button) {
        ASSERT_TRUE(harness->type(pin));
        settle();
        ASSERT_TRUE(harness->tap(button));
        ASSERT_TRUE(waitFor([] { return !QXSRequest::hasUnfinishedRequests(); }));
        harness->advance(QXLoginActivationVC::kShakeDelay + QXLoginActivationVC::kShakeSeconds);
        settle();
    }
    std::shared_ptr<IdentificationVC> shownIdentification() const {
        auto navigation = harness->visibleNavigationController();
        return navigation
                   ? std::dynamic_pointer_cast<IdentificationVC>(navigation->topViewController())
                   : nullptr;
    }
};

TEST_P(PadOnAShortDesktop, EveryKeyButtonAndMessageShowsWholeUprightTurnedAndAfterATurn) {
    using ui::InterfaceOrientation;
    enrolAndLogIn(kFirstId, kFirstMobile);
    launch(std::nullopt);
    ASSERT_TRUE(waitFor([&] {
        return chain() == std::vector<std::string>{"QXiPadRootViewController"} &&
               !QXSRequest::hasUnfinishedRequests();
    })) << testing::PrintToString(chain());
    settle();
    ASSERT_TRUE(harness->window().desktopScrollWindow()) << "the test needs a short window";

    // The login, upright: its keys, its bar, the field, and "Glemt?" under the field.
    ASSERT_TRUE(harness->tap("Logg ut"));
    ASSERT_TRUE(harness->pressPopupButton("OK"));
    ASSERT_TRUE(waitFor([&] {
        return chain() ==
                   std::vector<std::string>{"QXiPadRootViewController", "QXLoginActivationVC"} &&
               !QXSRequest::hasUnfinishedRequests();
    })) << testing::PrintToString(chain());
    settle();
    ASSERT_NO_FATAL_FAILURE(expectSeen({"Logg inn", "passcodeField", "Glemt?", "Bytt bruker"}));
    // Two wrong PINs, the second turned: the service's words show whole over the keys.
    ASSERT_NO_FATAL_FAILURE(typePin("1111", "Logg inn"));
    ASSERT_NO_FATAL_FAILURE(expectSeen({"helpLabel", "Glemt?"}));
    harness->snapshot(shot("login-wrong-pin-portrait"));
    turn(InterfaceOrientation::LandscapeLeft);
    ASSERT_NO_FATAL_FAILURE(expectSeen({"Logg inn", "passcodeField", "helpLabel", "Glemt?"}));
    ASSERT_NO_FATAL_FAILURE(typePin("1112", "Logg inn"));
    ASSERT_NO_FATAL_FAILURE(expectSeen({"Logg inn", "passcodeField", "helpLabel", "Glemt?"}));
    harness->snapshot(shot("login-wrong-pin-landscape"));

    // Home, turned, after the fingerprint offer is put off: the keys went with the login,
    // and every tile can be reached.
    ASSERT_TRUE(harness->type(kPin));
    settle();
    ASSERT_TRUE(harness->tap("Logg inn"));
    ASSERT_TRUE(waitFor([&] { return chain().back() == "QXTouchIDActivationVC"; }))
        << testing::PrintToString(chain());
    settle();
    EXPECT_TRUE(harness->seenWhole("Aktiver fingeravtrykk"));
    EXPECT_TRUE(harness->seenWhole("Senere"));
    ASSERT_TRUE(harness->tap("Senere"));
    ASSERT_TRUE(waitFor([&] {
        return chain() == std::vector<std::string>{"QXiPadRootViewController"} &&
               !QXSRequest::hasUnfinishedRequests();
    })) << testing::PrintToString(chain());
    settle();
    EXPECT_FALSE(ui::Keyboard::shared().isVisible());
    auto home = std::dynamic_pointer_cast<QXiPadRootViewController>(
        ui::Application::shared().window().rootViewController());
    ASSERT_TRUE(home);
    harness->snapshot(shot("home-landscape"));
    EXPECT_TRUE(harness->seenWhole("Logg ut"));
    EXPECT_TRUE(harness->seenWhole("infoButton"));
    for (const auto& text : tileTexts(*home)) {
        ASSERT_TRUE(harness->scrollTo(text)) << text;
        EXPECT_TRUE(harness->seenWhole(text)) << text;
    }

    // A pushed payment, turned: the amount, the PIN, its keys, "Bekreft", "Glemt PIN?" and,
    // for a person who logs in by fingerprint, its button once the sheet is put away.
    const auto token = env->service().issueFingerprintToken(kFirstId);
    ASSERT_TRUE(token);
    ASSERT_TRUE(FingerprintToken::store(*token));
    devserver::AssignmentOrder order;
    order.type = devserver::Assignment::kPayment;
    order.amount = 12550;
    const auto issued = env->assignmentForHolderAlone(kFirstId, order);
    ASSERT_TRUE(issued);
    delegate->didReceiveRemoteNotification(harness->application(),
                                           ui::PushPayload{{"cc2request", issued->payload}});
    ASSERT_TRUE(waitFor([&] {
        const auto shown = shownIdentification();
        return shown && shown->signRequest() != nullptr;
    })) << testing::PrintToString(chain());
    settle();
    ASSERT_TRUE(waitFor([&] { return biometrics->hasPendingEvaluation(); }));
    biometrics->answer(false, ui::BiometricPrompt::UserCancel);
    settle();
    const std::vector<std::string> form = {"labelMessage", "passcodeField", "Bekreft",
                                           "Glemt PIN?",   "Avbryt",        "btTouchId"};
    ASSERT_NO_FATAL_FAILURE(expectSeen(form));
    harness->snapshot(shot("approval-landscape"));
    // Turned in the middle of the PIN.
    ASSERT_TRUE(harness->type("11"));
    settle();
    turn(InterfaceOrientation::Portrait);
    ASSERT_NO_FATAL_FAILURE(expectSeen(form));
    harness->snapshot(shot("approval-turned-mid-pin"));
    ASSERT_TRUE(harness->type("11"));
    settle();
    ASSERT_TRUE(harness->tap("Bekreft"));
    ASSERT_TRUE(waitFor([&] {
        auto* error = qobject_cast<QLabel*>(harness->find("errorMessageLabel"));
        return error && !error->text().isEmpty() && !QXSRequest::hasUnfinishedRequests();
    })) << "waited for the wrong PIN's text";
    settle();
    ASSERT_NO_FATAL_FAILURE(expectSeen({"errorMessageLabel", "passcodeField", "Bekreft"}));
    turn(InterfaceOrientation::LandscapeLeft);
    ASSERT_NO_FATAL_FAILURE(expectSeen({"errorMessageLabel", "passcodeField", "Bekreft"}));
    harness->snapshot(shot("approval-wrong-pin-landscape"));

    // The result's "Lukk" shows, turned and upright.
    ASSERT_TRUE(harness->type(kPin));
    settle();
    ASSERT_TRUE(harness->tap("Bekreft"));
    ASSERT_TRUE(waitFor([&] { return chain().back() == "IdSuccessVC"; }))
        << testing::PrintToString(chain());
    settle();
    EXPECT_FALSE(ui::Keyboard::shared().isVisible());
    EXPECT_TRUE(harness->seenWhole("Lukk"));
    harness->snapshot(shot("result-landscape"));
    turn(InterfaceOrientation::Portrait);
    EXPECT_TRUE(harness->seenWhole("Lukk"));
    harness->snapshot(shot("result-portrait"));
    EXPECT_EQ(env->service().assignment(issued->requestId)->state,
              devserver::Assignment::State::Approved);

    // A form in the panel, upright: the card's form from the fetch form, which says once
    // that a card is needed. Each field the keys move to shows above them with what follows
    // it.
    harness->advance(3.0);
    ASSERT_TRUE(harness->tap("Lukk"));
    ASSERT_TRUE(waitFor([&] {
        return chain() == std::vector<std::string>{"QXiPadRootViewController"} &&
               !QXSRequest::hasUnfinishedRequests();
    })) << testing::PrintToString(chain());
    settle();
    ASSERT_TRUE(harness->tap("Hente Penger"));
    ASSERT_TRUE(waitFor([&] { return harness->shownPopup().has_value(); }));
    EXPECT_EQ(harness->shownPopup()->message,
              "Du må ha et validert betalingskort for å kunne hente penger.");
    ASSERT_TRUE(harness->pressPopupButton("OK"));
    settle();
    ASSERT_TRUE(harness->scrollTo("Registrer betalingskort"));
    ASSERT_TRUE(harness->tap("Registrer betalingskort"));
    ASSERT_TRUE(waitFor([] { return !QXSRequest::hasUnfinishedRequests(); }));
    settle();
    EXPECT_FALSE(harness->shownPopup()) << harness->shownPopup()->message;
    ASSERT_EQ(harness->firstResponder(), "cardNoFieldText");
    ASSERT_NO_FATAL_FAILURE(expectSeen({"cardNoFieldText"}));
    ASSERT_TRUE(harness->type("4925000000001234"));
    harness->pressKey(Qt::Key_Tab);
    settle();
    ASSERT_EQ(harness->firstResponder(), "expiryDateFieldText");
    ASSERT_NO_FATAL_FAILURE(expectSeen({"expiryDateFieldText", "pinFieldText"}));
    ASSERT_TRUE(harness->type("1229"));
    harness->pressKey(Qt::Key_Tab);
    settle();
    ASSERT_EQ(harness->firstResponder(), "pinFieldText");
    ASSERT_NO_FATAL_FAILURE(expectSeen({"pinFieldText", "Lagre"}));
    harness->snapshot(shot("card-form-portrait"));
}

// With a form's keys up, upright and turned, a person reaches every control of the fetch
// form and every tile above the keys: Tab shows each place it stops at, "Logg ut", the
// information button and every tile among them, and reads the form whole wherever it is
// scrolled; Enter opens the tile Tab reached; and the wheel over the form, or over the
// turned menu, brings each control and tile into sight.
TEST_P(PadOnAShortDesktop, EveryControlOfTheFetchFormAndEveryTileComesAboveTheKeys) {
    using ui::InterfaceOrientation;
    enrolAndLogIn(kFirstId, kFirstMobile);
    launch(std::nullopt);
    ASSERT_TRUE(waitFor([&] {
        return chain() == std::vector<std::string>{"QXiPadRootViewController"} &&
               !QXSRequest::hasUnfinishedRequests();
    })) << testing::PrintToString(chain());
    settle();
    ASSERT_TRUE(harness->window().desktopScrollWindow()) << "the test needs a short window";
    auto home = std::dynamic_pointer_cast<QXiPadRootViewController>(
        ui::Application::shared().window().rootViewController());
    ASSERT_TRUE(home);

    // A card, registered from the fetch form, so that the form takes an amount.
    ASSERT_TRUE(harness->tap("Hente Penger"));
    ASSERT_TRUE(waitFor([&] { return harness->shownPopup().has_value(); }));
    ASSERT_TRUE(harness->pressPopupButton("OK"));
    settle();
    ASSERT_TRUE(harness->scrollTo("Registrer betalingskort"));
    ASSERT_TRUE(harness->tap("Registrer betalingskort"));
    ASSERT_TRUE(waitFor([] { return !QXSRequest::hasUnfinishedRequests(); }));
    settle();
    ASSERT_TRUE(harness->type("4925000000001234"));
    harness->pressKey(Qt::Key_Tab);
    ASSERT_TRUE(harness->type("1229"));
    harness->pressKey(Qt::Key_Tab);
    ASSERT_TRUE(harness->type(kPin));
    settle();
    ASSERT_TRUE(harness->scrollTo("Lagre"));
    ASSERT_TRUE(harness->tap("Lagre"));
    ASSERT_TRUE(waitFor(
        [&] { return harness->shownPopup().has_value() && !QXSRequest::hasUnfinishedRequests(); }));
    ASSERT_EQ(harness->shownPopup()->message, "Ditt nye kort er nå registrert.");
    ASSERT_TRUE(harness->pressPopupButton("OK"));
    settle();
    if (harness->shownPopup()) {
        ASSERT_TRUE(harness->pressPopupButton("Nei"));
    }
    settle();
    // The fetch form again, which reads the card anew.
    ASSERT_TRUE(harness->tap("Kontooversikt"));
    ASSERT_TRUE(waitFor([&] {
        return home->inputEnabled() && !QXSRequest::hasUnfinishedRequests() && home->showing() &&
               home->showing()->className() != "QXRegisterCardViewController";
    }));
    harness->advance(1.0);
    settle();
    ASSERT_TRUE(harness->tap("Hente Penger"));
    ASSERT_TRUE(waitFor([&] {
        return home->showing() && home->showing()->className() == "QXFetchFundsViewController" &&
               !QXSRequest::hasUnfinishedRequests() && harness->shownPopup();
    })) << (home->showing() ? home->showing()->className() : "nothing");
    // The card is not checked yet; the form takes an amount all the same.
    EXPECT_EQ(harness->shownPopup()->message, QXRegisterCardViewController::kCheckOfferText);
    ASSERT_TRUE(harness->pressPopupButton("Nei"));
    settle();
    auto* form = qobject_cast<ui::ScrollView*>(home->showing()->view());
    ASSERT_TRUE(form);

    // By name: the keys have an "OK" of their own.
    const std::vector<std::string> controls = {
        "amountText", "cardInfoButton", "securityCodeText", "rememberButton",
        "pinText",    "okButton",       "registerButton",   "kidButton"};
    // Wheels down over `area`'s top, where it shows above the keys, until `name` shows whole
    // or the wheel moves nothing more.
    const auto wheelTo = [&](QWidget* area, const std::string& name) {
        for (int turn = 0; turn < 40 && !harness->seenWhole(name); ++turn) {
            const QPoint at(area->width() / 2, 8);
            // What the wheel turns over passes it on to the scroll view's viewport.
            auto* scroll = qobject_cast<QAbstractScrollArea*>(area);
            QWidget* target = scroll ? scroll->viewport() : area;
            const QPoint local = target->mapFrom(area, at);
            QWheelEvent wheel(local, target->mapToGlobal(local), QPoint(), QPoint(0, -120),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(target, &wheel);
            settle();
        }
        return harness->seenWhole(name);
    };
    for (const auto orientation :
         {InterfaceOrientation::Portrait, InterfaceOrientation::LandscapeLeft}) {
        SCOPED_TRACE(orientation == InterfaceOrientation::Portrait ? "upright" : "turned");
        turn(orientation);
        form = qobject_cast<ui::ScrollView*>(home->showing()->view());
        ASSERT_TRUE(form);
        form->setContentOffset(QPoint());
        settle();
        ASSERT_TRUE(harness->tap("amountText"));
        ASSERT_EQ(harness->firstResponder(), "amountText");
        ASSERT_TRUE(harness->type("500"));
        settle();
        ASSERT_NO_FATAL_FAILURE(expectSeen({"amountText"}));

        // Tab, round the whole screen: each place it stops at shows above the keys.
        std::vector<QPointer<QWidget>> stops;
        for (int press = 0; press < 60; ++press) {
            harness->pressKey(Qt::Key_Tab);
            settle();
            QWidget* focused = QApplication::focusWidget();
            ASSERT_TRUE(focused);
            ASSERT_TRUE(ui::Keyboard::shared().isVisible()) << "the keys went down";
            if (std::find(stops.begin(), stops.end(), focused) != stops.end()) break;
            EXPECT_TRUE(harness->seenWhole(focused)) << harness->focused();
            stops.emplace_back(focused);
        }
        const auto stoppedAt = [&](const std::string& name) {
            QWidget* widget = harness->find(name);
            return widget && std::any_of(stops.begin(), stops.end(), [&](const auto& stop) {
                       return stop && (stop == widget || stop->isAncestorOf(widget) ||
                                       widget->isAncestorOf(stop));
                   });
        };
        std::string visited;
        for (const auto& stop : stops)
            visited +=
                (stop ? stop->objectName().toStdString() + "/" + stop->metaObject()->className()
                      : std::string("gone")) +
                " ";
        // "OK" is off while the card is not checked: Tab passes it, the wheel shows it.
        for (const auto& name : controls) {
            QWidget* control = harness->find(name);
            if (control && control->isEnabled()) {
                EXPECT_TRUE(stoppedAt(name)) << name << " among " << visited;
            }
        }
        std::vector<std::string> around = tileTexts(*home);
        around.insert(around.end(), {"logoutButton", "infoButton"});
        for (const auto& name : around)
            EXPECT_TRUE(stoppedAt(name)) << name << " among " << visited;
        // Between the card code and the PIN, only what the form shows there.
        const auto stopAt = [&](const std::string& name) {
            return std::find(stops.begin(), stops.end(), harness->find(name));
        };
        const auto code = stopAt("securityCodeText");
        const auto pin = stopAt("pinText");
        ASSERT_TRUE(code < pin && pin != stops.end()) << visited;
        for (auto stop = code; stop != pin; ++stop) {
            EXPECT_TRUE(*stop && form->isAncestorOf(*stop)) << visited;
        }
        harness->snapshot(shot(orientation == InterfaceOrientation::Portrait
                                   ? "fetch-tabbed-portrait"
                                   : "fetch-tabbed-landscape"));

        // The wheel: the form from its top to each control; the menu to each tile.
        form->setContentOffset(QPoint());
        settle();
        ASSERT_TRUE(harness->tap("amountText"));
        settle();
        for (const auto& name : controls) {
            if (!harness->find(name)) continue;
            form->setContentOffset(QPoint());
            settle();
            EXPECT_TRUE(wheelTo(form, name)) << name;
        }
        harness->snapshot(shot(orientation == InterfaceOrientation::Portrait
                                   ? "fetch-wheeled-portrait"
                                   : "fetch-wheeled-landscape"));
        for (const auto& text : tileTexts(*home)) {
            QWidget* tile = harness->find(text);
            ASSERT_TRUE(tile) << text;
            QWidget* area = tile->parentWidget();
            for (QWidget* w = area; w; w = w->parentWidget()) {
                if (auto* menu = qobject_cast<ui::ScrollView*>(w)) {
                    area = w;
                    // From the menu's top, where Tab may have left it scrolled.
                    menu->setContentOffset(QPoint());
                    settle();
                    break;
                }
            }
            EXPECT_TRUE(wheelTo(area, text)) << text;
        }
        ASSERT_NO_FATAL_FAILURE(expectSeen({}));
    }

    // Enter on the tile Tab reached opens its screen in the panel.
    QWidget* overview = harness->find("Kontooversikt");
    ASSERT_TRUE(overview);
    const auto onOverview = [&] {
        QWidget* focused = QApplication::focusWidget();
        return focused && focused->isAncestorOf(overview);
    };
    for (int press = 0; press < 30 && !onOverview(); ++press) {
        harness->pressKey(Qt::Key_Tab);
        settle();
    }
    ASSERT_TRUE(onOverview()) << harness->focused();
    harness->pressKey(Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] {
        return home->showing() && home->showing()->className() != "QXFetchFundsViewController" &&
               !QXSRequest::hasUnfinishedRequests();
    })) << (home->showing() ? home->showing()->className() : "nothing");
}

INSTANTIATE_TEST_SUITE_P(Desktops, PadOnAShortDesktop,
                         testing::Values(QSize(1024, 768), QSize(1366, 768)),
                         [](const testing::TestParamInfo<QSize>& info) {
                             return "Desktop" + std::to_string(info.param.width()) + "x" +
                                    std::to_string(info.param.height());
                         });

}  // namespace

namespace {

// Another person's enrolment left at the step of the sent code, by Escape back to the
// picker and by a push for someone already here: the pad is as it was. Each person's home
// fills with their name and tiles, and each push reaches its holder, who answers it.
TEST_F(PadRequestForSeveral, AnEnrolmentLeftAtTheCodeStepLeavesThePadAsItWas) {
    launch(std::nullopt);
    ASSERT_TRUE(waitForOrdinaryPicker());
    ASSERT_NO_FATAL_FAILURE(enrolUntilTheCodeStep(kThirdId, kThirdMobile));
    for (int press = 0; press < 6 && !(shownPicker() && chain().size() == 1); ++press) {
        harness->pressKey(Qt::Key_Escape);
        settle();
    }
    ASSERT_TRUE(waitForOrdinaryPicker()) << top();
    ASSERT_TRUE(harness->tap(nameOf(0)));
    ASSERT_TRUE(waitForFullPadHome())
        << "waited for the first person's home: " << testing::PrintToString(chain());
    EXPECT_EQ(UserManager::sharedManager()->currentUser(), people[0]);

    const auto forFirst = pushedFor(kFirstId);
    ASSERT_TRUE(forFirst);
    ASSERT_TRUE(waitForAskingPicker()) << testing::PrintToString(chain());
    ASSERT_NO_FATAL_FAILURE(pickAndApprove(0, forFirst->requestId));
    ASSERT_TRUE(waitForPadHomeOf(0));
    ASSERT_TRUE(waitForFullPadHome()) << testing::PrintToString(chain());

    // Again, and this time a push for the second person cuts the enrolment short.
    ASSERT_TRUE(harness->tap("Logg ut"));
    ASSERT_TRUE(harness->pressPopupButton("OK"));
    ASSERT_TRUE(waitForOrdinaryPicker());
    ASSERT_NO_FATAL_FAILURE(enrolUntilTheCodeStep(kThirdId, kThirdMobile));
    const auto forSecond = pushedFor(kSecondId);
    ASSERT_TRUE(forSecond);
    ASSERT_TRUE(waitForAskingPicker()) << testing::PrintToString(chain());
    ASSERT_NO_FATAL_FAILURE(pickAndApprove(1, forSecond->requestId));
    ASSERT_TRUE(waitForPadHomeOf(1));
    EXPECT_TRUE(waitForFullPadHome()) << testing::PrintToString(chain());
    EXPECT_EQ(UserManager::sharedManager()->numberOfUsers(), 2u);
}

// The same push on a pad with one person, whose "Ny bruker" led to the code step: the one
// person answers it and reaches their home.
TEST_F(PadPeople, APushDuringANewPersonsEnrolmentReachesTheOnePersonHere) {
    enrolAndLogIn(kFirstId, kFirstMobile);
    launch(std::nullopt);
    ASSERT_TRUE(waitForFullPadHome()) << testing::PrintToString(chain());
    delegate->gotoUserSelectionScreen(ui::Transition::FlipFromRight);
    settle();
    ASSERT_TRUE(shownPicker());
    ASSERT_NO_FATAL_FAILURE(enrolUntilTheCodeStep(kSecondId, kSecondMobile));
    const auto issued = pushedFor(kFirstId);
    ASSERT_TRUE(issued);
    ASSERT_TRUE(waitForIdentification()) << testing::PrintToString(chain());
    ASSERT_NO_FATAL_FAILURE(approveShownRequest(issued->requestId));
    EXPECT_TRUE(waitForFullPadHome()) << testing::PrintToString(chain());
    EXPECT_EQ(UserManager::sharedManager()->numberOfUsers(), 1u);
}

}  // namespace

namespace {

// Two pushes within a second, for two people with the picker showing, then for one person
// with their home showing: the second waits behind the first. Each is asked about in turn,
// and each holder answers their own; the service records both.
TEST_F(PadRequestForSeveral, TwoPushesCloseTogetherAreAnsweredOneAfterTheOther) {
    launch(std::nullopt);
    ASSERT_TRUE(waitForOrdinaryPicker());
    struct Case {
        const char* firstHolder;
        std::size_t firstPerson;
        const char* secondHolder;
        std::size_t secondPerson;
    };
    const Case cases[] = {{kFirstId, 0, kSecondId, 1}, {kSecondId, 1, kSecondId, 1}};
    int round = 0;
    for (const auto& pair : cases) {
        SCOPED_TRACE(++round);
        devserver::AssignmentOrder identify;
        identify.text = "Logg inn hos Banken " + std::to_string(round);
        devserver::AssignmentOrder payment;
        payment.type = devserver::Assignment::kPayment;
        payment.amount = 12550;
        payment.text = "Betal til Butikken " + std::to_string(round);
        const auto first = env->assignmentForHolderAlone(pair.firstHolder, identify);
        const auto second = env->assignmentForHolderAlone(pair.secondHolder, payment);
        ASSERT_TRUE(first && second);
        pushAssignment(first->payload);
        harness->advance(0.4);
        pushAssignment(second->payload);
        settle();

        for (const auto& [issued, person, text] :
             {std::tuple{first, pair.firstPerson, identify.text},
              std::tuple{second, pair.secondPerson, payment.text}}) {
            ASSERT_TRUE(waitForAskingPicker()) << testing::PrintToString(chain());
            EXPECT_FALSE(harness->shownPopup()) << harness->shownPopup()->message;
            ASSERT_TRUE(harness->tap(nameOf(person)));
            auto identification = waitForIdentification();
            ASSERT_TRUE(identification) << testing::PrintToString(chain());
            EXPECT_EQ(identification->signRequest()->text, text);
            ASSERT_NO_FATAL_FAILURE(approveShownRequest(issued->requestId));
        }
        ASSERT_TRUE(waitForPadHomeOf(pair.secondPerson));
        ASSERT_TRUE(waitForFullPadHome()) << testing::PrintToString(chain());
        EXPECT_FALSE(harness->shownPopup()) << harness->shownPopup()->message;
    }
}

// The second person's pushed payment is open when two assignments are pushed while the
// service is slow to confirm the payment's cancel: for each of the two people, and both for
// the second. Once the service answers, the window says the payment was cancelled; the
// picker then asks who answers each assignment in the order they came, and each holder
// answers their own.
TEST_F(PadRequestForSeveral, PushesWhileTheOpenApprovalEndsAreAskedAboutInTurn) {
    launch(std::nullopt);
    ASSERT_TRUE(waitForOrdinaryPicker());
    struct Case {
        const char* firstHolder;
        std::size_t firstPerson;
        const char* secondHolder;
        std::size_t secondPerson;
    };
    const Case cases[] = {{kFirstId, 0, kSecondId, 1}, {kSecondId, 1, kSecondId, 1}};
    int round = 0;
    for (const auto& pair : cases) {
        SCOPED_TRACE(++round);
        devserver::AssignmentOrder payment;
        payment.type = devserver::Assignment::kPayment;
        payment.amount = 12550;
        const auto open = pushedFor(kSecondId, payment);
        ASSERT_TRUE(open);
        ASSERT_TRUE(waitForAskingPicker()) << testing::PrintToString(chain());
        ASSERT_TRUE(harness->tap(nameOf(1)));
        ASSERT_TRUE(waitForIdentification()) << testing::PrintToString(chain());

        auto replies = std::make_unique<HeldReplies>(*env, "vaza.dazodoz.no");
        devserver::AssignmentOrder first;
        first.text = "Logg inn hos Banken " + std::to_string(round);
        devserver::AssignmentOrder second;
        second.text = "Logg inn hos Butikken " + std::to_string(round);
        const auto firstIssued = pushedFor(pair.firstHolder, first);
        ASSERT_TRUE(waitFor([&] { return replies->held() >= 1; }))
            << "waited for the open payment's cancel to reach the service";
        const auto secondIssued = pushedFor(pair.secondHolder, second);
        ASSERT_TRUE(firstIssued && secondIssued);
        settle();
        replies.reset();

        ASSERT_TRUE(waitFor([&] { return harness->shownPopup().has_value(); }))
            << "waited for the window to tell the payment's end";
        EXPECT_EQ(harness->shownPopup()->message,
                  DazodozRozodeVazAppDelegate::kOpenRequestEndedText);
        EXPECT_EQ(env->service().assignment(open->requestId)->state,
                  devserver::Assignment::State::Cancelled);
        ASSERT_TRUE(harness->pressPopupButton("OK"));
        for (const auto& [issued, person, text] :
             {std::tuple{firstIssued, pair.firstPerson, first.text},
              std::tuple{secondIssued, pair.secondPerson, second.text}}) {
            ASSERT_TRUE(waitForAskingPicker()) << testing::PrintToString(chain());
            ASSERT_TRUE(harness->tap(nameOf(person)));
            auto identification = waitForIdentification();
            ASSERT_TRUE(identification) << testing::PrintToString(chain());
            EXPECT_EQ(identification->signRequest()->text, text);
            ASSERT_NO_FATAL_FAILURE(approveShownRequest(issued->requestId));
        }
        ASSERT_TRUE(waitForPadHomeOf(pair.secondPerson));
        ASSERT_TRUE(waitForFullPadHome()) << testing::PrintToString(chain());
        EXPECT_FALSE(harness->shownPopup()) << harness->shownPopup()->message;
    }
}

// Three assignments pushed while the open payment's cancel waits for the service: the
// first is asked about as the payment ends, and the two that waited behind it follow in the
// order they came, not the newest first.
TEST_F(PadRequestForSeveral, ThreePushesWhileTheOpenApprovalEndsAreAskedAboutInTheOrderTheyCame) {
    launch(std::nullopt);
    ASSERT_TRUE(waitForOrdinaryPicker());
    devserver::AssignmentOrder payment;
    payment.type = devserver::Assignment::kPayment;
    payment.amount = 12550;
    const auto open = pushedFor(kSecondId, payment);
    ASSERT_TRUE(open);
    ASSERT_TRUE(waitForAskingPicker()) << testing::PrintToString(chain());
    ASSERT_TRUE(harness->tap(nameOf(1)));
    ASSERT_TRUE(waitForIdentification()) << testing::PrintToString(chain());

    auto replies = std::make_unique<HeldReplies>(*env, "vaza.dazodoz.no");
    const struct {
        const char* holder;
        std::size_t person;
        const char* text;
    } pushes[] = {{kFirstId, 0, "Logg inn hos Banken"},
                  {kSecondId, 1, "Logg inn hos Butikken"},
                  {kFirstId, 0, "Logg inn hos Kommunen"}};
    std::vector<devserver::IssuedAssignment> issued;
    for (const auto& push : pushes) {
        devserver::AssignmentOrder order;
        order.text = push.text;
        const auto pushed = pushedFor(push.holder, order);
        ASSERT_TRUE(pushed);
        issued.push_back(*pushed);
        ASSERT_TRUE(waitFor([&] { return replies->held() >= 1; }))
            << "waited for the open payment's cancel to reach the service";
        harness->advance(0.4);
    }
    settle();
    replies.reset();

    ASSERT_TRUE(waitFor([&] { return harness->shownPopup().has_value(); }))
        << "waited for the window to tell the payment's end";
    EXPECT_EQ(harness->shownPopup()->message, DazodozRozodeVazAppDelegate::kOpenRequestEndedText);
    ASSERT_TRUE(harness->pressPopupButton("OK"));
    for (std::size_t at = 0; at < issued.size(); ++at) {
        SCOPED_TRACE(pushes[at].text);
        ASSERT_TRUE(waitForAskingPicker()) << testing::PrintToString(chain());
        ASSERT_TRUE(harness->tap(nameOf(pushes[at].person)));
        auto identification = waitForIdentification();
        ASSERT_TRUE(identification) << testing::PrintToString(chain());
        EXPECT_EQ(identification->signRequest()->text, pushes[at].text);
        ASSERT_NO_FATAL_FAILURE(approveShownRequest(issued[at].requestId));
    }
    ASSERT_TRUE(waitForFullPadHome()) << testing::PrintToString(chain());
    EXPECT_FALSE(harness->shownPopup()) << harness->shownPopup()->message;
}

// Moves the clock on in steps shorter than a presentation while the service answers, until
// `condition` holds: a screen still coming onto the screen is caught before it is there.
bool waitInShortSteps(UiHarness& harness, const std::function<bool()>& condition) {
    const auto end = std::chrono::steady_clock::now() + kEventBound;
    while (std::chrono::steady_clock::now() < end) {
        if (harness.waitUntil(condition, std::chrono::milliseconds(20))) return true;
        harness.advance(0.05);
        if (condition()) return true;
    }
    return condition();
}

// Escape pressed again and again on the first of two pushes close together: the first
// press cancels the first picker, and those that reach the second picker while it still
// comes onto the screen do nothing. That picker keeps its request once it is there, and
// its holder answers it. (Escape on a picker that is there cancels it, as above.)
TEST_F(PadRequestForSeveral, EscapeOnAPickerStillComingKeepsItsRequest) {
    launch(std::nullopt);
    ASSERT_TRUE(waitForOrdinaryPicker());
    devserver::AssignmentOrder identify;
    identify.text = "Logg inn hos Banken";
    devserver::AssignmentOrder payment;
    payment.type = devserver::Assignment::kPayment;
    payment.amount = 12550;
    payment.text = "Betal til Butikken";
    const auto first = env->assignmentForHolderAlone(kFirstId, identify);
    const auto second = env->assignmentForHolderAlone(kSecondId, payment);
    ASSERT_TRUE(first && second);
    pushAssignment(first->payload);
    harness->advance(0.4);
    pushAssignment(second->payload);
    ASSERT_TRUE(waitForAskingPicker()) << testing::PrintToString(chain());
    const auto firstPicker = askingPicker();

    harness->pressKey(Qt::Key_Escape);
    std::shared_ptr<UsersVC> coming;
    ASSERT_TRUE(waitInShortSteps(*harness,
                                 [&] {
                                     coming = askingPicker();
                                     return coming && coming != firstPicker &&
                                            coming->isAppearingOrVisible() && !coming->isVisible();
                                 }))
        << "waited for the second picker to start coming: " << testing::PrintToString(chain());
    for (int press = 0; press < 5; ++press) harness->pressKey(Qt::Key_Escape);
    ASSERT_FALSE(coming->isVisible()) << "the presses came while the picker was still coming";

    settle();
    ASSERT_EQ(askingPicker(), coming) << testing::PrintToString(chain());
    EXPECT_TRUE(coming->isVisible());
    EXPECT_EQ(env->service().assignment(second->requestId)->state,
              devserver::Assignment::State::Pending);
    ASSERT_TRUE(harness->tap(nameOf(1)));
    auto identification = waitForIdentification();
    ASSERT_TRUE(identification) << testing::PrintToString(chain());
    EXPECT_EQ(identification->signRequest()->text, payment.text);
    ASSERT_NO_FATAL_FAILURE(approveShownRequest(second->requestId));
    EXPECT_TRUE(waitForPadHomeOf(1)) << testing::PrintToString(chain());
}

// A pushed request's bar "Avbryt" while the network is gone: the cancel is told as not
// confirmed, and the home behind it, whose identity check finds no service either, says so
// and leads back to the picker, instead of standing empty with a "Logg ut" that does
// nothing. Once the service answers, the person is picked as ever.
TEST_F(PadRequestForSeveral, AHomeCheckWithoutTheServiceLeadsBackToThePicker) {
    launch(std::nullopt);
    std::optional<devserver::IssuedAssignment> issued;
    ASSERT_NO_FATAL_FAILURE(pushAtThePicker(kFirstId, issued));
    ASSERT_TRUE(harness->tap(nameOf(0)));
    ASSERT_TRUE(waitForIdentification()) << testing::PrintToString(chain());

    auto replies = std::make_unique<HeldReplies>(*env, "vaza.dazodoz.no");
    replies->kill();
    ASSERT_TRUE(harness->tap("Avbryt"));
    // The two alerts, in the order they come, each answered.
    std::vector<std::string> told;
    while (told.size() < 2 && waitFor([&] { return harness->shownPopup().has_value(); })) {
        told.push_back(harness->shownPopup()->message);
        if (told.size() == 2) harness->snapshot("pad-home-check-without-the-service");
        ASSERT_TRUE(harness->pressPopupButton("OK"));
        settle();
    }
    std::sort(told.begin(), told.end());
    EXPECT_EQ(told, (std::vector<std::string>{
                        "Ikke tilgang til tjenester.",
                        "Vi fikk ikke bekreftet at forespørselen «" +
                            env->service().assignment(issued->requestId)->text + "» ble avbrutt."}))
        << testing::PrintToString(chain());
    EXPECT_TRUE(waitForOrdinaryPicker()) << testing::PrintToString(chain());
    EXPECT_EQ(env->service().assignment(issued->requestId)->state,
              devserver::Assignment::State::Pending);

    replies.reset();
    ASSERT_TRUE(harness->tap(nameOf(0)));
    EXPECT_TRUE(waitForPadHomeOf(0));
    EXPECT_TRUE(waitForFullPadHome()) << testing::PrintToString(chain());
}

// A tile touched on the picker while it still comes onto the screen is not heard either:
// once it is there, "Avbryt" leads to the ordinary picker with the assignment waiting, as
// when nobody touched it.
TEST_F(PadRequestForSeveral, ATileTouchedOnAPickerStillComingIsNotHeard) {
    launch(std::nullopt);
    ASSERT_TRUE(waitForOrdinaryPicker());
    const auto issued = pushedFor(kSecondId);
    ASSERT_TRUE(issued);
    std::shared_ptr<UsersVC> coming;
    ASSERT_TRUE(waitInShortSteps(*harness,
                                 [&] {
                                     coming = askingPicker();
                                     return coming && coming->isAppearingOrVisible() &&
                                            !coming->isVisible();
                                 }))
        << "waited for the picker to start coming: " << testing::PrintToString(chain());
    ASSERT_TRUE(harness->tap(nameOf(1)));
    ASSERT_FALSE(coming->isVisible()) << "the touch came while the picker was still coming";
    settle();
    ASSERT_EQ(askingPicker(), coming) << testing::PrintToString(chain());

    ASSERT_TRUE(harness->tap("Avbryt"));
    ASSERT_TRUE(waitForOrdinaryPicker()) << testing::PrintToString(chain());
    EXPECT_EQ(env->service().assignment(issued->requestId)->state,
              devserver::Assignment::State::Pending);
}

// The same for the approval of a pushed payment, opening for the person picked: Escape
// while it still comes onto the screen does nothing, and once it is there it fetches the
// payment, which the person approves.
TEST_F(PadRequestForSeveral, EscapeOnAnApprovalStillComingKeepsItsRequest) {
    launch(std::nullopt);
    const devserver::AssignmentOrder payment = paymentOrder();
    std::optional<devserver::IssuedAssignment> issued;
    ASSERT_NO_FATAL_FAILURE(pushAtThePicker(kFirstId, issued, payment));
    ASSERT_TRUE(harness->tap(nameOf(0)));
    std::shared_ptr<IdentificationVC> coming;
    ASSERT_TRUE(waitInShortSteps(*harness,
                                 [&] {
                                     coming = presentedTop<IdentificationVC>();
                                     return coming && coming->isAppearingOrVisible() &&
                                            !coming->isVisible();
                                 }))
        << "waited for the identification to start coming: " << testing::PrintToString(chain());
    for (int press = 0; press < 3; ++press) harness->pressKey(Qt::Key_Escape);
    ASSERT_FALSE(coming->isVisible()) << "the presses came while the identification was coming";
    settle();
    auto identification = waitForIdentification();
    ASSERT_TRUE(identification) << testing::PrintToString(chain());
    ASSERT_NO_FATAL_FAILURE(approveShownRequest(issued->requestId));
    EXPECT_TRUE(waitForPadHomeOf(0)) << testing::PrintToString(chain());
}

}  // namespace

namespace {

// A third person's assignment waits on the picker that asks who answers it. A long press on
// that person says the request may be theirs and removes nobody; the person answers it,
// and the service records the answer.
TEST_F(PadRequestForSeveral, APersonTheWaitingRequestMayBeForIsNotRemovedFromUnderIt) {
    enrolAndLogIn(kThirdId, kThirdMobile);
    people = UserManager::sharedManager()->getAllUsers().value_or(
        std::vector<std::shared_ptr<CDUser>>{});
    ASSERT_EQ(people.size(), 3u);
    launch(std::nullopt);
    std::optional<devserver::IssuedAssignment> issued;
    ASSERT_NO_FATAL_FAILURE(pushAtThePicker(kThirdId, issued));

    ASSERT_NO_FATAL_FAILURE(longPress(nameOf(2)));
    ASSERT_TRUE(harness->shownPopup());
    EXPECT_EQ(harness->shownPopup()->title, nameOf(2));
    EXPECT_EQ(harness->shownPopup()->message, UsersVC::removalWaitsText(nameOf(2)));
    EXPECT_EQ(harness->shownPopup()->buttons, std::vector<std::string>{"OK"});
    harness->snapshot("pad-asking-picker-removal-waits");
    ASSERT_TRUE(harness->pressPopupButton("OK"));
    settle();
    EXPECT_EQ(UserManager::sharedManager()->numberOfUsers(), 3u);
    ASSERT_TRUE(askingPicker());
    EXPECT_EQ(pickerTiles(*askingPicker()),
              (std::vector<std::string>{nameOf(0), nameOf(1), nameOf(2)}));

    ASSERT_NO_FATAL_FAILURE(pickAndApprove(2, issued->requestId));
    EXPECT_TRUE(waitForPadHomeOf(2)) << testing::PrintToString(chain());
}

// "Fjern bruker?" asked on the request picker for someone the request is not for, and a
// push for that person comes while the question is up and waits behind the first: the
// removal waits too, with the words for it, and each request is answered by its holder.
TEST_F(PadRequestForSeveral, ARemovalConfirmedAfterAPushForThatPersonCameWaits) {
    launch(std::nullopt);
    std::optional<devserver::IssuedAssignment> first;
    ASSERT_NO_FATAL_FAILURE(pushAtThePicker(kFirstId, first));
    ASSERT_NO_FATAL_FAILURE(longPress(nameOf(1)));
    ASSERT_TRUE(harness->shownPopup());
    ASSERT_EQ(harness->shownPopup()->tag, UsersVC::kRemoveUserAlertTag);

    const auto second = pushedFor(kSecondId);
    ASSERT_TRUE(second);
    settle();
    ASSERT_TRUE(harness->shownPopup());
    ASSERT_EQ(harness->shownPopup()->tag, UsersVC::kRemoveUserAlertTag);
    ASSERT_TRUE(harness->pressPopupButton("OK"));
    settle();
    ASSERT_TRUE(harness->shownPopup());
    EXPECT_EQ(harness->shownPopup()->message, UsersVC::removalWaitsText(nameOf(1)));
    ASSERT_TRUE(harness->pressPopupButton("OK"));
    settle();
    EXPECT_EQ(UserManager::sharedManager()->numberOfUsers(), 2u);

    ASSERT_NO_FATAL_FAILURE(pickAndApprove(0, first->requestId));
    ASSERT_TRUE(waitForAskingPicker()) << testing::PrintToString(chain());
    ASSERT_NO_FATAL_FAILURE(pickAndApprove(1, second->requestId));
    EXPECT_TRUE(waitForPadHomeOf(1)) << testing::PrintToString(chain());
}

// "Fjern bruker?" asked on the ordinary picker, and a push replaces the picker before it is
// answered: the question goes with its picker, nobody is removed, and the push is answered.
TEST_F(PadRequestForSeveral, ARemovalQuestionGoesWithThePickerAPushReplaced) {
    launch(std::nullopt);
    ASSERT_TRUE(waitForOrdinaryPicker());
    ASSERT_NO_FATAL_FAILURE(longPress(nameOf(1)));
    ASSERT_TRUE(harness->shownPopup());
    ASSERT_EQ(harness->shownPopup()->tag, UsersVC::kRemoveUserAlertTag);

    const auto issued = pushedFor(kFirstId);
    ASSERT_TRUE(issued);
    ASSERT_TRUE(waitForAskingPicker()) << testing::PrintToString(chain());
    EXPECT_FALSE(harness->shownPopup()) << harness->shownPopup()->message;
    EXPECT_EQ(UserManager::sharedManager()->numberOfUsers(), 2u);
    EXPECT_EQ(pickerTiles(*askingPicker()), (std::vector<std::string>{nameOf(0), nameOf(1)}));

    ASSERT_NO_FATAL_FAILURE(pickAndApprove(0, issued->requestId));
    EXPECT_TRUE(waitForPadHomeOf(0)) << testing::PrintToString(chain());
    EXPECT_EQ(UserManager::sharedManager()->numberOfUsers(), 2u);
}

// The second person's assignment as a service that pads in its own way may seal it: one
// byte of padding under its holder's keys, and it opens under the first person's keys too,
// with a whole block of padding. The first person, offered first, is refused by the
// service and the picker asks again with the assignment kept; picked again, the first is
// told at once; the holder answers it.
TEST_F(PadRequestForSeveral, AnAssignmentIsAnsweredByItsHolderWhateverThePadding) {
    launch(std::nullopt);
    ASSERT_TRUE(waitForOrdinaryPicker());
    const auto issued = env->assignmentForHolderAlone(kSecondId, devserver::AssignmentOrder{});
    ASSERT_TRUE(issued);
    const Bytes& holderKey = *people[1]->midChallengeRequestKey;
    const Bytes& otherKey = *people[0]->midChallengeRequestKey;
    const auto sealed = dataFromBase64EncodedString(issued->payload);
    ASSERT_TRUE(sealed);
    auto plain = des3_decrypt_buffer(*sealed, holderKey, DesPadding::Pkcs5);
    ASSERT_TRUE(plain);
    plain->resize((plain->size() + 7) / 8 * 8, 0x2a);
    auto resealed = des3_cbc_encrypt(*plain, holderKey);
    ASSERT_TRUE(resealed);
    // Two more blocks X, Y: Y deciphers under both keys to blocks whose last bytes differ
    // by 0x09, and X makes the first person's last block eight bytes of 8, so that the
    // holder's ends in 1.
    std::optional<Bytes> tail;
    for (std::uint32_t attempt = 0; attempt < (1u << 16) && !tail; ++attempt) {
        Bytes y(8, 0);
        for (std::size_t i = 0; i < 4; ++i) y[i] = static_cast<std::uint8_t>(attempt >> (8 * i));
        const auto underHolder = des3_cbc_decrypt(y, holderKey);
        const auto underOther = des3_cbc_decrypt(y, otherKey);
        ASSERT_TRUE(underHolder && underOther);
        if (((*underHolder)[7] ^ (*underOther)[7]) != 0x09) continue;
        Bytes x(8);
        for (std::size_t i = 0; i < 8; ++i) x[i] = (*underOther)[i] ^ 0x08;
        tail = x;
        tail->insert(tail->end(), y.begin(), y.end());
    }
    ASSERT_TRUE(tail);
    resealed->insert(resealed->end(), tail->begin(), tail->end());
    const std::string hex = stringByHexifyingData(*resealed);
    ASSERT_EQ(QXS2ccRequest::paddingUnder(hex, holderKey), 1u);
    ASSERT_EQ(QXS2ccRequest::paddingUnder(hex, otherKey), 8u);

    pushAssignment(base64EncodedString(*resealed));
    ASSERT_TRUE(waitForAskingPicker()) << testing::PrintToString(chain());
    const std::string notFirst =
        "Oppdraget gjelder ikke " + nameOf(0) + ". Velg brukeren det gjelder.";
    ASSERT_TRUE(harness->tap(nameOf(0)));
    ASSERT_TRUE(waitFor([&] { return harness->shownPopup().has_value(); }))
        << testing::PrintToString(chain());
    EXPECT_EQ(harness->shownPopup()->message, notFirst);
    ASSERT_TRUE(harness->pressPopupButton("OK"));
    ASSERT_TRUE(waitForAskingPicker()) << testing::PrintToString(chain());
    EXPECT_EQ(env->service().assignment(issued->requestId)->state,
              devserver::Assignment::State::Pending);

    ASSERT_TRUE(harness->tap(nameOf(0)));
    settle();
    ASSERT_TRUE(harness->shownPopup()) << testing::PrintToString(chain());
    EXPECT_EQ(harness->shownPopup()->message, notFirst);
    ASSERT_TRUE(harness->pressPopupButton("OK"));
    settle();

    ASSERT_TRUE(harness->tap(nameOf(1)));
    ASSERT_TRUE(waitForIdentification()) << testing::PrintToString(chain());
    EXPECT_EQ(UserManager::sharedManager()->currentUser(), people[1]);
    ASSERT_NO_FATAL_FAILURE(approveShownRequest(issued->requestId));
    EXPECT_TRUE(waitForPadHomeOf(1)) << testing::PrintToString(chain());
}

// "Logg ut" on a pad's home whose answer has not come yet: the home takes no further press
// for the person leaving (a pay-back's form would open for them), and the picker follows the
// answer.
TEST_F(PadRequestForSeveral, TheHomeTakesNoPressWhileItsPersonLogsOut) {
    launch(std::nullopt);
    ASSERT_TRUE(waitForOrdinaryPicker());
    ASSERT_TRUE(harness->tap(nameOf(0)));
    const auto home = waitForFullPadHome();
    ASSERT_TRUE(home) << testing::PrintToString(chain());
    {
        HeldReplies held(*env, "vaza.dazodoz.no");
        ASSERT_TRUE(harness->tap("Logg ut"));
        ASSERT_TRUE(harness->pressPopupButton("OK"));
        ASSERT_TRUE(waitFor([&] { return held.held() > 0; })) << "waited for the logout";
        harness->advance(0.5);
        settle();
        const auto shown = home->showing();
        ASSERT_TRUE(harness->tap("Tilbakeføre Penger"));
        harness->advance(0.5);
        settle();
        EXPECT_EQ(home->showing(), shown);
        held.release();
    }
    EXPECT_TRUE(waitForOrdinaryPicker()) << testing::PrintToString(chain());
    EXPECT_FALSE(env->service().wallet(kFirstId)->loggedIn);
}

// On a pad two people share, the first person's assignment, fetched at their login ("Bekreft
// oppdrag"), is refused a wrong PIN and then ended by a push for the other person; the
// cancel's answer is lost after the service took it. The first person, back at their own
// home, is told that it was cancelled for the new request; the other person is told nothing.
TEST_F(PadRequestForSeveral, AFetchedAssignmentsLostCancelForAnotherPersonIsToldToItsHolder) {
    launch(std::nullopt);
    WireRelay wire(*env);
    ASSERT_NO_FATAL_FAILURE(openTheFirstPersonsLogin());
    const auto fetched = env->service().createAssignment(kFirstId, paymentOrder());
    ASSERT_TRUE(fetched);
    ASSERT_NO_FATAL_FAILURE(logInWithPinAndDeclineFingerprint());
    ASSERT_TRUE(waitFor([&] { return harness->shownPopup().has_value(); }))
        << "waited for the waiting assignment to be offered: " << testing::PrintToString(chain());
    EXPECT_EQ(harness->shownPopup()->title, "Bekreft oppdrag");
    ASSERT_TRUE(harness->pressPopupButton("Ja"));
    ASSERT_TRUE(waitForIdentification()) << testing::PrintToString(chain());
    ASSERT_TRUE(harness->type("1111"));
    settle();
    ASSERT_TRUE(harness->tap("Bekreft"));
    ASSERT_TRUE(waitFor([&] {
        return env->service().enrolledUser(kFirstId)->pinTries == 1 &&
               !QXSRequest::hasUnfinishedRequests();
    })) << "waited for the wrong PIN to be refused";
    harness->advance(1.5);
    settle();

    // The assignment is fetched again (the push's own fetch is the other person's), and the
    // cancel that follows loses its answer.
    wire.fault(WireRelay::Fault::DropAfterTheService,
               {"", devserver::SimulatedService::kBinaryServicePath, 1});
    devserver::AssignmentOrder order;
    order.text = "Logg inn hos Banken";
    const auto next = pushedFor(kSecondId, order);
    ASSERT_TRUE(next);
    ASSERT_TRUE(waitFor([&] { return harness->shownPopup().has_value(); }))
        << "waited for the push's end of the assignment to be told: "
        << testing::PrintToString(chain());
    EXPECT_EQ(harness->shownPopup()->message, InterruptedApproval::kCancelUnconfirmedText);
    EXPECT_EQ(env->service().assignment(fetched->requestId)->state,
              devserver::Assignment::State::Cancelled);
    ASSERT_TRUE(harness->pressPopupButton("OK"));
    ASSERT_TRUE(waitForAskingPicker()) << testing::PrintToString(chain());
    ASSERT_NO_FATAL_FAILURE(pickAndApprove(1, next->requestId));
    ASSERT_TRUE(waitForPadHomeOf(1));
    harness->advance(3.0);
    settle();
    EXPECT_FALSE(harness->shownPopup()) << harness->shownPopup()->message;
    ASSERT_NO_FATAL_FAILURE(logOutFromTheHome());

    // Still logged in since the assignment was fetched, the holder is at their home at once.
    ASSERT_TRUE(harness->tap(nameOf(0)));
    ASSERT_TRUE(waitFor([&] { return harness->shownPopup().has_value(); }))
        << "waited for the holder to be told: " << testing::PrintToString(chain());
    EXPECT_EQ(harness->shownPopup()->message,
              "Betalingen «Betal hos Butikken» på NOK 125,50 ble avbrutt fordi et nytt oppdrag "
              "kom inn.");
    EXPECT_TRUE(waitForPadHomeOf(0));
    ASSERT_TRUE(harness->pressPopupButton("OK"));
    settle();
    EXPECT_FALSE(InterruptedApproval::outcomesUnknown(
        KeptApprovalOutcomes::personKey(env->service().enrolledUser(kFirstId)->serialNumber)
            .value_or("")));
}

// On a pad two people share, one person's pushed payment is approved at the service and its
// answer lost; a push for the other person ends it, and that push's look-up of the payment is
// lost too. The other person answers their request and leaves the pad, with the window still
// open or closed and started again; then the other person is picked again and logs in. Their
// home says nothing of the payment, which is not theirs, whoever of the two the store makes
// current before a pick (the person enrolled last). The payment's holder, picked, is told at
// their own home that it was approved, and nothing is approved twice.
struct KeptRoad {
    // The payment's holder: 0 the person enrolled first, 1 the one enrolled last.
    std::size_t holder;
    bool restarted;
};

class PadOutcomeKept : public PadRequestForSeveral, public testing::WithParamInterface<KeptRoad> {};

TEST_P(PadOutcomeKept, IsToldAtTheHomeOfItsPersonAlone) {
    const KeptRoad road = GetParam();
    const std::size_t holder = road.holder;
    const std::size_t other = 1 - holder;
    const char* holderId = holder == 0 ? kFirstId : kSecondId;
    const char* otherId = holder == 0 ? kSecondId : kFirstId;
    launch(std::nullopt);
    WireRelay wire(*env);
    std::optional<devserver::IssuedAssignment> payment;
    ASSERT_NO_FATAL_FAILURE(pushAtThePicker(holderId, payment, paymentOrder()));
    ASSERT_TRUE(harness->tap(nameOf(holder)));
    ASSERT_TRUE(waitForIdentification()) << testing::PrintToString(chain());
    const auto approvals = [&] {
        const auto operations = env->service().verifiedOperations();
        return std::count_if(operations.begin(), operations.end(), [](const auto& operation) {
            return operation.type == VazaMid2Commit2ccReqMsg::kType;
        });
    };
    const auto recorded = [&] { return env->service().assignment(payment->requestId)->state; };
    {
        HeldReplies held(*env, "vaza.dazodoz.no");
        ASSERT_TRUE(harness->type(kPin));
        settle();
        ASSERT_TRUE(harness->tap("Bekreft"));
        ASSERT_TRUE(waitFor([&] { return held.held() > 0; })) << "waited for the approval";
        ASSERT_TRUE(wire.faultOnItsWay(WireRelay::Fault::AnswerEmpty));
        held.release();
        ASSERT_TRUE(waitFor([&] { return recorded() != devserver::Assignment::State::Pending; }))
            << "waited for the service to take the approval";
    }
    ASSERT_TRUE(waitFor([&] { return harness->shownPopup().has_value(); }))
        << "waited for the unread answer to be told: " << testing::PrintToString(chain());
    ASSERT_TRUE(harness->pressPopupButton("OK"));
    settle();

    // The push for the other person ends the payment's road; its look-up is lost.
    wire.fault(WireRelay::Fault::DropAfterTheService,
               {"", devserver::SimulatedService::kBinaryServicePath});
    devserver::AssignmentOrder order;
    order.text = "Logg inn hos Banken";
    const auto next = pushedFor(otherId, order);
    ASSERT_TRUE(next);
    ASSERT_TRUE(waitFor([&] { return harness->shownPopup().has_value(); }))
        << "waited for the push's end of the payment to be told: "
        << testing::PrintToString(chain());
    EXPECT_EQ(harness->shownPopup()->message, InterruptedApproval::kCancelUnconfirmedText);
    ASSERT_TRUE(harness->pressPopupButton("OK"));
    EXPECT_EQ(wire.faultsWaiting(), 0u);
    ASSERT_TRUE(waitForAskingPicker()) << testing::PrintToString(chain());
    ASSERT_NO_FATAL_FAILURE(pickAndApprove(other, next->requestId));
    ASSERT_NO_FATAL_FAILURE(logOutFromTheHome());
    if (road.restarted) {
        closeWindow();
        openWindow(true);
        people = UserManager::sharedManager()->getAllUsers().value_or(
            std::vector<std::shared_ptr<CDUser>>{});
        ASSERT_EQ(people.size(), 2u);
    }
    // The other person again, logged in anew: nothing of the payment is theirs to hear, nor
    // asked under their keys.
    ASSERT_TRUE(harness->tap(nameOf(other)));
    ASSERT_TRUE(waitForLogin()) << testing::PrintToString(chain());
    ASSERT_NO_FATAL_FAILURE(logInWithPinAndDeclineFingerprint());
    ASSERT_TRUE(waitFor([&] {
        return chain() == std::vector<std::string>{"QXiPadRootViewController"} &&
               !QXSRequest::hasUnfinishedRequests();
    })) << testing::PrintToString(chain());
    harness->advance(3.0);
    settle();
    EXPECT_FALSE(harness->shownPopup()) << harness->shownPopup()->message;
    EXPECT_TRUE(waitForPadHomeOf(other));
    ASSERT_NO_FATAL_FAILURE(logOutFromTheHome());

    ASSERT_TRUE(harness->tap(nameOf(holder)));
    std::vector<std::string> said;
    bool toldApproved = false;
    for (int step = 0; step < 6 && !toldApproved; ++step) {
        ASSERT_TRUE(waitFor([&] { return harness->shownPopup().has_value(); }))
            << "waited for the window to say something: " << testing::PrintToString(chain()) << " "
            << testing::PrintToString(said);
        said.push_back(harness->shownPopup()->message);
        // Learnt after other requests have come and gone, it is told naming the payment.
        toldApproved = said.back() ==
                       "Betalingen «Betal hos Butikken» på NOK 125,50 ble godkjent før det nye "
                       "oppdraget kom inn.";
        EXPECT_EQ(chain(), std::vector<std::string>{"QXiPadRootViewController"});
        EXPECT_TRUE(waitForPadHomeOf(holder));
        ASSERT_TRUE(harness->pressPopupButton(harness->shownPopup()->buttons.front()));
        settle();
    }
    EXPECT_TRUE(toldApproved) << testing::PrintToString(said);
    EXPECT_EQ(recorded(), devserver::Assignment::State::Approved);
    EXPECT_EQ(approvals(), 2);
    EXPECT_TRUE(waitFor([] { return !QXSRequest::hasUnfinishedRequests(); }))
        << "waited for every request to end";
    for (const char* id : {kFirstId, kSecondId}) {
        const auto person = env->service().enrolledUser(id);
        ASSERT_TRUE(person);
        EXPECT_FALSE(InterruptedApproval::outcomesUnknown(
            KeptApprovalOutcomes::personKey(person->serialNumber).value_or("")))
            << id;
    }
}

INSTANTIATE_TEST_SUITE_P(Pad, PadOutcomeKept,
                         testing::Values(KeptRoad{0, false}, KeptRoad{0, true}, KeptRoad{1, false},
                                         KeptRoad{1, true}),
                         [](const testing::TestParamInfo<KeptRoad>& info) {
                             return std::string(info.param.holder == 0 ? "FirstPersons"
                                                                       : "LastEnrolledPersons") +
                                    (info.param.restarted ? "AfterARestart" : "WithTheWindowOpen");
                         });

}  // namespace
