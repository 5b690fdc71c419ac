#pragma once

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ActivationActionView.h"
#include "ActivationTextFieldCell.h"
#include "ActivityIndicatorView.h"
#include "AlertView.h"
#include "Animator.h"
#include "BiometricPrompt.h"
#include "Bytes.h"
#include "LayoutConstraint.h"
#include "NotificationCenter.h"
#include "QXBaseViewController.h"
#include "QXProgressView.h"
#include "QXSActivationListener.h"
#include "SecretWipe.h"
#include "TableView.h"
#include "TextField.h"

class QXSDazodozSecureManager;
class QXTableViewCell;

// The base of every screen of the storyboard "Activation". It owns what the enrolment
// steps share: a table of nib-loaded rows, the action bar at the bottom with the step's
// main button, the progress line under the navigation bar, keeping the edited field clear
// of the keyboard, validation of the three kinds of form field, the two enrolment requests
// to the secure manager, the reaction to every enrolment state it reports, the Touch ID
// set-up after the first login and the closing of the enrolment screens. A step supplies
// its rows, texts and progress and overrides a few hooks.
//
// While it is visible the step is the secure manager's activation listener; when any step
// disappears the manager's whole listener list is emptied, so only the visible step hears
// enrolment states. What the steps gather travels forward in prepareForSegue.
class QXBaseActivationVC : public QXBaseViewController,
                           public ActivationActionViewDelegate,
                           public ui::TableViewDataSource,
                           public ui::TableViewDelegate,
                           public ui::TextFieldDelegate,
                           public QXSActivationListener {
  public:
    // Said when the activation's answer and the look-up after it are both lost: the service
    // may or may not have taken the activation, and the next press finds out.
    static constexpr const char* kActivationOutcomeUnknownText =
        "Vi fikk ikke bekreftet om aktiveringen ble fullført. Prøv igjen når du har kontakt "
        "med nettverket, så finner vi ut av det.";

    // What a form cell's tag says it holds.
    enum RowType : std::int64_t { RowTypeSsn = 0, RowTypePhone = 1, RowTypeShortCode = 2 };

    static constexpr const char* kSkinIdFile = "skin_id.txt";

    QXBaseActivationVC();
    ~QXBaseActivationVC() override;

    // --- What the steps gather and hand on ----------------------------------------------

    std::int64_t merchantID() const { return merchantID_; }
    void setMerchantID(std::int64_t merchant) { merchantID_ = merchant; }
    std::int64_t skinID() const { return skinID_; }
    void setSkinID(std::int64_t skin) { skinID_ = skin; }
    const std::optional<std::string>& ssn() const { return ssn_; }
    void setSsn(std::optional<std::string> ssn) { ssn_ = std::move(ssn); }
    const std::optional<std::string>& phoneNumber() const { return phoneNumber_; }
    void setPhoneNumber(std::optional<std::string> number);
    const std::optional<std::string>& activationShortCode() const { return activationShortCode_; }
    void setActivationShortCode(std::optional<std::string> code) {
        activationShortCode_ = std::move(code);
    }
    // The PIN chosen or typed on this step; none when none.
    const std::optional<SecretText>& pinCode() const { return pinCode_; }
    // Keeps a copy of `pin` (borrowed for the call), wiping the PIN held before.
    void setPinCode(std::optional<std::string_view> pin);
    bool multiUserMode() const { return multiUserMode_; }
    void setMultiUserMode(bool multi) { multiUserMode_ = multi; }

    // --- The step's views ---------------------------------------------------------------

    ui::TableView* tableView() const { return tableView_; }
    ActivationActionView* actionView() const { return actionView_; }
    QXProgressView* progressView() const { return progressView_; }
    QWidget* currentEditingField() const { return currentEditingField_; }
    void setCurrentEditingField(QWidget* field) { currentEditingField_ = field; }
    // Every form cell the table handed out, each once, in order.
    const std::vector<QPointer<ActivationTextFieldCell>>& fieldCells() const { return fieldCells_; }
    void clearFieldCells() { fieldCells_.clear(); }
    double cellSpacingHeight() const { return cellSpacingHeight_; }
    bool willDisappear() const { return willDisappear_; }
    QWidget* busyView() const { return busyView_.get(); }
    const std::map<std::string, QPointer<QXTableViewCell>>& templateCells() const {
        return templateCells_;
    }
    // The one held by the shared settings.
    std::shared_ptr<QXSDazodozSecureManager> manager() const;

    // --- Hooks the steps override ------------------------------------------------------

    virtual std::optional<std::string> headerTitle() const { return std::nullopt; }
    virtual std::optional<std::string> footerText() const { return std::nullopt; }
    // The rows, top to bottom: reuse identifier and nib name at once.
    virtual std::vector<std::string> cellIdentifiers() const { return {}; }
    virtual double progressValue() const { return 0; }
    virtual bool showsProgressView() const { return true; }
    virtual bool navBarHidden() const { return false; }
    virtual bool navBarTransparent() const { return false; }
    // How many rows after the field that has the keyboard show with it when the form scrolls
    // the field clear of the keys: those that act on what is typed there.
    virtual int rowsKeptWithEditingRow() const { return 0; }
    // Lays out what a step placed by hand (not in the table) keeps above the action bar,
    // whose top stands at `barTop` in the view; with `changes` inside the bar's animation.
    virtual void layoutAboveActionView(int barTop, ui::AnimationChanges* changes) {
        (void)barTop;
        (void)changes;
    }
    virtual void setupUI();
    virtual void configureCell(ui::TableViewCell& cell, ui::IndexPath indexPath);
    void actionButtonClicked(ActivationActionView& view) override { (void)view; }
    virtual void handleRequestCodeResponse() {}
    virtual void handleActivationSuccess();
    virtual void handleActivationFailure();
    // Offers Touch ID after the first login: the Touch ID login.
    virtual void setupFingerprint() { attemptLoginWithTouchID(); }
    // The progress line fills; a second later the enrolment screens close.
    virtual void finishActivation();

    // --- Operations ---------------------------------------------------------------------

    // The short-code request with the mobile and identity numbers; nothing without a
    // mobile number.
    void attemptActivationWithPhone();
    // The activation with the short code and the PIN (or an empty PIN); nothing without a
    // short code, and the action bar comes back.
    void attemptActivation();
    // Whether the cell's content is valid for `rowType`; a refused cell is marked invalid
    // and the action bar rejects.
    bool validateField(ActivationTextFieldCell& cell, std::int64_t rowType);
    // Every form cell filled and valid (every filled one is validated); yes with none.
    bool checkTextFields();
    void scrollToIndexPathIfNeeded(ui::IndexPath indexPath, double delay);
    void showBusyView();
    void hideBusyView();
    // The enrolment error alert; `delegate` (held weakly) hears its button under `tag`.
    void showErrorAlert(const std::string& message, std::int64_t tag = 0,
                        std::weak_ptr<ui::AlertViewDelegate> delegate = {});
    void attemptLoginWithTouchID();
    void loadHomeScreen();
    // The merchant and skin of the enrolment, kept in a small file.
    static void persistMerchantId(std::int64_t merchantId, std::int64_t skinId);
    static std::int64_t loadMerchantId();
    static std::int64_t loadSkinId();

    // --- View lifecycle -----------------------------------------------------------------

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void viewWillLayoutSubviews() override;
    void declareOutlets(ui::Outlets& outlets) override;
    void prepareForSegue(ui::StoryboardSegue& segue, QObject* sender) override;

    // --- Table --------------------------------------------------------------------------

    int numberOfRowsInSection(ui::TableView& table, int section) override;
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView& table,
                                             ui::IndexPath indexPath) override;
    std::optional<int> heightForRowAtIndexPath(ui::TableView& table,
                                               ui::IndexPath indexPath) override;

    // --- Text fields --------------------------------------------------------------------

    void didBeginEditing(ui::TextField& field) override;
    bool shouldEndEditing(ui::TextField& field) override;
    bool shouldChangeCharacters(ui::TextField& field, ui::TextRange range,
                                const std::string& replacement) override;

    // --- Activation listener and request delegate ---------------------------------------

    void activationStateUpdated(std::int64_t state) override;
    void requestCallBack(const std::shared_ptr<VazaMsg>& reply) override;
    void requestSent() override {}
    void requestFailed() override;
    bool implementsRequestFailed() const override { return true; }
    void requestFinished() override;

  protected:
    // The screen as the interfaces it hands out.
    template <class T>
    std::shared_ptr<T> selfAs() {
        return std::dynamic_pointer_cast<T>(shared_from_this());
    }
    // Shows (or takes away) that the screen waits for the service: the status bar's small
    // indicator, and on the screen a spinner a person sees, as on the approval forms.
    void setNetworkActivity(bool visible);
    // The form cell whose field this is, or null.
    ActivationTextFieldCell* cellOfField(const QWidget* field) const;
    // The stored Touch ID token, or none (a read error is logged).
    // The bar's distance from the bottom; the keyboard moves it.
    double actionViewBottom() const { return actionViewBottom_; }
    void setActionViewBottom(double bottom);
    // The fingerprint this step asked for, withdrawn as the step goes.
    ui::ScreenEvaluation touchIdEvaluation_;

  private:
    void registerCells();
    void buildProgressView();
    void styleNavigationBar(bool animated);
    void keyboardWillShow(const Notification& notification);
    void keyboardWillHide(const Notification& notification);
    void stopObservingKeyboard();
    void scrollToEditingRow(double delay);
    // Sends the activation with the short code and the PIN held (or an empty PIN).
    void sendActivation();

    std::int64_t merchantID_ = 0;
    std::int64_t skinID_ = 0;
    std::optional<std::string> ssn_;
    std::optional<std::string> phoneNumber_;
    std::optional<std::string> activationShortCode_;
    std::optional<SecretText> pinCode_;
    bool multiUserMode_ = false;
    // The activation went out and has no answer yet.
    bool activationOnItsWay_ = false;
    // It went out again because the first one's answer was lost.
    bool activationLookedUp_ = false;

    QPointer<ui::TableView> tableView_;
    QPointer<ActivationActionView> actionView_;
    QPointer<QWidget> currentEditingField_;
    std::vector<QPointer<ActivationTextFieldCell>> fieldCells_;
    double cellSpacingHeight_ = 0;
    QPointer<QXProgressView> progressView_;
    // The line the progress runs along, as wide as the screen: without it the part still to
    // come looks like a line under the bar that stops short.
    QPointer<QWidget> progressTrack_;
    double actionViewBottom_ = 0;
    bool willDisappear_ = false;
    // The closing is under way: a second call changes nothing.
    bool finishing_ = false;
    ui::OwnedView<QWidget> busyView_;
    QPointer<ui::ActivityIndicatorView> waitingIndicator_;
    std::map<std::string, QPointer<QXTableViewCell>> templateCells_;
    std::vector<ui::OwnedView<QXTableViewCell>> ownedTemplates_;
    NotificationCenter::ObserverId showObserver_ = 0;
    NotificationCenter::ObserverId hideObserver_ = 0;
};
