#pragma once

#include <QPointer>
#include <QRect>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ActivityIndicatorView.h"
#include "Button.h"
#include "NotificationCenter.h"
#include "QXBaseViewController.h"
#include "QXCustomViewNavigator.h"
#include "QXSAccount.h"

class QLabel;
namespace ui {
class ScrollView;
}
#include "QXiPadContainerView.h"
class QXiPadMenuButton;
class QXSDazodozSecureManager;

// Fills `view` with the picture `name`, stretched to the view's size as a layer's
// contents are; nothing without the picture.
void showPadPicture(QWidget* view, const std::string& name);

// What the shell asks of the screen that fills its menu.
class QXiPadMenuDataSource {
  public:
    virtual ~QXiPadMenuDataSource() = default;
    virtual std::int64_t numberOfButtons() = 0;
    // The tile at `position` of the menu.
    virtual QXiPadMenuButton* buttonForMenuElement(std::int64_t position) = 0;
    // A new screen for the tile action `action`, or null.
    virtual std::shared_ptr<ui::ViewController> viewControllerForMenuElement(
        std::int64_t action) = 0;
};

// The pad's home: one full-screen screen that draws its own top bar, a header strip with
// the user's name, the information button and a busy indicator, a row (portrait) or
// column (landscape) of menu tiles and a content panel whose arrow points at the chosen
// tile. A tile slides its screen into the panel; screens in the panel push and pop on the
// shell's own small stack through its navigator. Input stays off while a slide runs and
// comes back only once the request queue has drained.
//
// The newest shell is the shared one while it lives (held weakly). Its data source, and
// the screens' navigator link to it, are weak too, so nothing keeps a gone shell alive.
class QXiPadNavigationController : public QXBaseViewController, public QXCustomViewNavigator {
  public:
    static constexpr double kSlideSeconds = 0.4;
    static constexpr std::int64_t kHeaderTag = 42;

    explicit QXiPadNavigationController(std::shared_ptr<QXSDazodozSecureManager> manager);
    ~QXiPadNavigationController() override;

    std::string className() const override { return "QXiPadNavigationController"; }

    // The newest shell while it lives, else null; never creates one.
    static std::shared_ptr<QXiPadNavigationController> sharedController();

    // A navigator for the screens shown in the panel: it pushes and pops on this shell
    // while the shell lives and holds it only weakly.
    std::shared_ptr<ui::ViewController> customNavigator();

    void loadView() override;
    void viewDidLoad() override;

    // --- Input -------------------------------------------------------------------------
    bool inputEnabled() const { return inputEnabled_; }
    void enableInput();
    void disableInput();
    bool isLandscape() const;

    // --- Menu ----------------------------------------------------------------------------
    void setDataSource(std::weak_ptr<QXiPadMenuDataSource> dataSource);
    void updateButtons();
    void layoutMenu();
    void layoutMenuForOrientation(ui::InterfaceOrientation orientation);
    // A tile went down: its screen slides in, unless input is off or it is the tile shown.
    void buttonPressed(QXiPadMenuButton* button);
    void displayViewController(const std::shared_ptr<ui::ViewController>& screen,
                               QXiPadMenuButton* button);
    void displayIndex(std::int64_t position);

    // --- The panel's own stack ------------------------------------------------------------
    void pushViewController(const std::shared_ptr<ui::ViewController>& screen) override;
    void popViewController() override;
    void popToRootViewController() override;

    // --- Bar and header --------------------------------------------------------------------
    void enableBackButtonWithTarget(std::function<void()> action);
    virtual void infoPressed() {}
    ui::Button* infoButton() const { return infoButton_; }
    ui::Button* backButton() const { return backButton_; }
    ui::Button* logoutButton() const { return logoutButton_; }
    QLabel* balanceLabel() const { return balanceLabel_; }
    ui::ActivityIndicatorView* activityIndicator() const { return activityIndicator_; }

    // --- Requests --------------------------------------------------------------------------
    void sendLogoutRequest();
    void updateBalance();
    virtual void gotoLoginView();
    // Presents PIN unblocking by security questions for a person of a shared pad.
    void gotoUnblockView();

    void requestSent() override;
    void requestFinished() override;
    void requestFailed() override;
    bool implementsRequestFailed() const override { return true; }
    void requestCallBack(const std::shared_ptr<VazaMsg>& reply) override;
    void getAccountInfoCallback(const std::shared_ptr<VazaMsg>& reply);
    // The queue drained: input comes back when a slide ended while it was busy.
    void requestQueueEmpty();

    // --- Rotation ----------------------------------------------------------------------------
    void willRotateToInterfaceOrientation(ui::InterfaceOrientation orientation,
                                          double duration) override;
    void didRotateFromInterfaceOrientation(ui::InterfaceOrientation from) override;
    void animateToPortraitWithDuration(double duration);
    void animateToLandscapeWithDuration(double duration);
    // Re-applies the present orientation's layout (after a presented screen went).
    void fixOrientation();

    // --- What tests and the root screen read ---------------------------------------------------
    std::int64_t menuTopY() const { return menuTopY_; }
    std::int64_t selectedIndex() const { return selectedIndex_; }
    QXiPadContainerView* container() const { return container_; }
    // What holds the tiles: the row or column they stand in, no lower than the keys' top
    // while the keys stand over it, so that the wheel and Tab bring each tile above them.
    ui::ScrollView* menuView() const { return menuView_; }
    QWidget* qxRootView() const { return qxRootView_; }
    QWidget* header() const { return header_; }
    const QRect& detailFrame() const { return detailFrame_; }
    const QRect& detailFramePortrait() const { return detailFramePortrait_; }
    const QRect& detailFrameLandscape() const { return detailFrameLandscape_; }
    const QRect& containerFrame() const { return containerFrame_; }
    const QRect& containerFramePortrait() const { return containerFramePortrait_; }
    const QRect& containerFrameLandscape() const { return containerFrameLandscape_; }
    const QRect& containerFramePortraitHidden() const { return containerFramePortraitHidden_; }
    const QRect& containerFrameLandscapeHidden() const { return containerFrameLandscapeHidden_; }
    const std::shared_ptr<ui::ViewController>& showing() const { return showing_; }
    const std::vector<std::shared_ptr<ui::ViewController>>& viewStack() const { return viewStack_; }
    // Whether a slide ended with requests pending, so that the queue's drain gives input back.
    static bool waitingForQueue();

  protected:
    // Whether the request in flight is the logout sendLogoutRequest started; true once, and
    // then false until the next logout.
    bool takeLogoutInFlight() { return std::exchange(logoutInFlight_, false); }
    // The application frame (the screen less the status bar) in `orientation`.
    static QRect applicationFrame(ui::InterfaceOrientation orientation);
    std::shared_ptr<QXiPadMenuDataSource> dataSource() const { return dataSource_.lock(); }
    std::vector<std::shared_ptr<ui::ViewController>> childrenForAppearance() const override;

  private:
    bool logoutInFlight_ = false;
    void doLoadView(QWidget* view);
    void layoutInPortrait(QWidget* view);
    void layoutInLandscape(QWidget* view);
    // The panel's frames and its screen's, in both orientations, below `menuTopY`.
    void layoutPanelFrames();
    QWidget* createBar(int width);
    QWidget* createHeader(int width, int y);
    void displayViewControllerOnEmpty(const std::shared_ptr<ui::ViewController>& screen);
    void switchToViewController(const std::shared_ptr<ui::ViewController>& screen,
                                bool animateToLeft);
    void vcAnimationDone();
    void pointArrowAt(QXiPadMenuButton* button, ui::InterfaceOrientation orientation);
    void placeScreenView(const std::shared_ptr<ui::ViewController>& screen, const QRect& frame);
    void setBackgroundImageFor(ui::InterfaceOrientation orientation);
    // The tiles' view, made on first use.
    ui::ScrollView* ensureMenuView();
    // Sizes the tiles' view to their band, or to the part of it above the keys.
    void fitMenuAboveKeys();

    bool inputEnabled_ = true;
    std::int64_t menuTopY_ = 0;
    std::int64_t selectedIndex_ = -1;
    std::vector<std::shared_ptr<ui::ViewController>> viewStack_;
    std::weak_ptr<QXiPadMenuDataSource> dataSource_;
    QPointer<QXiPadContainerView> container_;
    QRect detailFrame_, detailFramePortrait_, detailFrameLandscape_;
    QRect containerFrame_, containerFramePortrait_, containerFrameLandscape_;
    QRect containerFramePortraitHidden_, containerFrameLandscapeHidden_;
    std::shared_ptr<ui::ViewController> showing_;
    // The screen the chosen tile opened, under what was pushed over it, and its tile.
    std::shared_ptr<ui::ViewController> tileScreen_;
    std::int64_t tileIndex_ = -1;
    std::shared_ptr<ui::ViewController> previous_;
    QPointer<QLabel> balanceLabel_;
    double statusHeight7_ = 20;
    double shadowHeight_ = 13;
    QPointer<ui::Button> infoButton_;
    QPointer<ui::Button> backButton_;
    QPointer<ui::Button> logoutButton_;
    QPointer<QWidget> qxRootView_;
    QPointer<QWidget> header_;
    QPointer<ui::ScrollView> menuView_;
    // Where the tiles stand, in the root view, with nothing scrolled.
    QRect menuBand_;
    NotificationCenter::ObserverId keysShowObserver_ = 0;
    NotificationCenter::ObserverId keysHideObserver_ = 0;
    QPointer<ui::ActivityIndicatorView> activityIndicator_;
    std::shared_ptr<ui::ViewController> navigatorLink_;

  public:
    // What the back button runs once enabled.
    std::function<void()> backButtonAction;
};
