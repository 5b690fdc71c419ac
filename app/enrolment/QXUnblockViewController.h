#pragma once

#include <QLabel>
#include <QPointer>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ActivityIndicatorView.h"
#include "AlertView.h"
#include "Button.h"
#include "QXLabeledTextField.h"
#include "QXSActivationListener.h"
#include "QXViewController.h"
#include "ScrollView.h"
#include "TableView.h"
#include "TextField.h"
#include "WebView.h"
#include "catalogue/CredentialMessages.h"

class QXSDazodozSecureManager;
class QXSRequest;
class QXSignRequest;

namespace ui {
class BarButtonItem;
}

// "Glemt eller blokkert": sets a new PIN for a holder who forgot it or blocked it. It asks
// the service for the holder's two security questions and shows, in one place, either the
// form that answers them (with the new PIN twice), or, with fewer than two questions, the
// letter-code view: what the unblock code sent by letter is, ordering such a letter, and
// the way to the PIN form for a code already received. The "Glemt svar" variant shows the
// letter-code view at once. When the service no longer accepts the device, the holder is
// led through enrolment again; after a signing that met the blocked PIN, "Tilbake" leads
// back to the page or app that asked.
class QXUnblockViewController : public QXViewController,
                                public QXSActivationListener,
                                public ui::TableViewDataSource,
                                public ui::TableViewDelegate,
                                public ui::AlertViewDelegate,
                                public ui::WebViewDelegate {
  public:
    static constexpr std::int64_t kSendLetterTag = 10002;
    static constexpr std::int64_t kLetterSentTag = 10010;
    static constexpr std::int64_t kConfirmIdentityTag = 20020;
    static constexpr std::int64_t kNewPinSetTag = 30030;
    // The web view inside the toolkit's information view.
    static constexpr std::int64_t kInfoWebViewTag = 521;
    static constexpr const char* kCustomerServiceUrl = "https://www.dazodoz.no/kundeservice";

    // Where the signing interrupted by the blocked PIN came from, if one was.
    enum class RequestSource : std::int32_t { None = 0, WebPage = 1, App = 2 };

    QXUnblockViewController(std::shared_ptr<QXSDazodozSecureManager> manager,
                            bool hasSecurityQuestions, bool forgottenAnswers);
    ~QXUnblockViewController() override;

    std::string className() const override { return "QXUnblockViewController"; }

    bool hasSecurityQuestions() const { return hasSecurityQuestions_; }
    bool forgottenAnswers() const { return forgottenAnswers_; }
    bool isEstablishingSession() const { return isEstablishingSession_; }
    bool pinIsBlockedDuringSigning() const { return pinIsBlockedDuringSigning_; }
    void setPinIsBlockedDuringSigning(bool blocked) { pinIsBlockedDuringSigning_ = blocked; }
    bool shouldResizeViews() const { return shouldResizeViews_; }
    void setShouldResizeViews(bool resize) { shouldResizeViews_ = resize; }
    bool loadedFromMultiUserPinBlocked() const { return loadedFromMultiUserPinBlocked_; }
    void setLoadedFromMultiUserPinBlocked(bool multiUser) {
        loadedFromMultiUserPinBlocked_ = multiUser;
    }
    bool shownAsModal() const { return shownAsModal_; }
    void setShownAsModal(bool modal) { shownAsModal_ = modal; }
    RequestSource requestSource() const { return requestSource_; }
    void setRequestSource(RequestSource source) { requestSource_ = source; }
    const std::optional<std::string>& remoteStartReturnUrl() const { return remoteStartReturnUrl_; }
    void setRemoteStartReturnUrl(std::optional<std::string> url) {
        remoteStartReturnUrl_ = std::move(url);
    }
    const std::shared_ptr<QXSignRequest>& signRequest() const { return signRequest_; }
    void setSignRequest(std::shared_ptr<QXSignRequest> request) {
        signRequest_ = std::move(request);
    }

    // The views, for the screen's tests.
    QWidget* unblockByCodeView() const { return unblockByCodeView_; }
    QWidget* unblockByQAView() const { return unblockByQAView_; }
    ui::Button* bestillButton() const { return bestillButton_; }
    ui::Button* continueButton() const { return continueButton_; }
    ui::TableView* menuTable() const { return menuTable_; }
    ui::TextField* tfQuestion1() const { return tfQuestion1_; }
    ui::TextField* tfQuestion2() const { return tfQuestion2_; }
    QXLabeledTextField* pinField() const { return pinField_; }
    QXLabeledTextField* pinFieldConfirm() const { return pinFieldConfirm_; }
    QLabel* q1Label() const { return q1Label_; }
    QLabel* q2Label() const { return q2Label_; }
    ui::ActivityIndicatorView* indicator() const { return indicator_; }
    const std::vector<VazaMid2SecurityQuestionMsg>& securityQuestions() const {
        return securityQuestions_;
    }

    void loadView() override;
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    void disableInput();
    void enableInput();
    void showUnblockByCode();
    void showUnblockByQA();
    void loadQuestions();
    void gotoReactivationUI();
    // Empties both answers and both PIN fields.
    void resetView();
    void sendUbcRequest();
    void gotoUserScreen();

    // Actions.
    void didPressCancelButton();
    void didPressBackButton();
    void didPressSendLetter();
    void didPressGlemtSvar();
    void didPressContinue();

    // Requests.
    void requestCallBack(const std::shared_ptr<VazaMsg>& reply) override;
    void responseError(const std::optional<std::string>& error,
                       const std::optional<std::string>& errorMsg, std::int32_t errorCode) override;
    void requestFailed() override;
    bool implementsRequestFailed() const override { return true; }
    void requestFinished() override;
    void generateUbcCallback();
    void securityQuestionsRequestCallback(const VazaMid2GetSecurityQuestionsRespMsg& reply);
    void unblockPinByQACallback();

    void activationStateUpdated(std::int64_t state) override;

    // The one-row table "Har avblokkeringskode".
    int numberOfRowsInSection(ui::TableView& table, int section) override;
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView& table,
                                             ui::IndexPath indexPath) override;
    void didSelectRowAtIndexPath(ui::TableView& table, ui::IndexPath indexPath) override;

    // Links in the information text open outside, once; the text's own page loads.
    bool shouldStartLoadWithRequest(ui::WebView& web, const ui::WebRequest& request,
                                    ui::WebNavigationType type) override;

    // The PIN fields take four digits; the answers any text.
    bool shouldChangeCharacters(ui::TextField& field, ui::TextRange range,
                                const std::string& replacement) override;

    void alertButtonClicked(ui::AlertView& alert, int index) override;

  private:
    QWidget* createUnblockByCodeView();
    QWidget* createUnblockByQAView();
    void setupBackButton();
    void showAlert(const std::string& title, const std::string& message, std::int64_t tag,
                   const std::optional<std::string>& cancel, std::vector<std::string> others);
    template <class Self>
    std::shared_ptr<Self> selfAs() {
        return std::dynamic_pointer_cast<Self>(shared_from_this());
    }

    bool hasSecurityQuestions_;
    bool forgottenAnswers_;
    bool isEstablishingSession_ = true;
    std::optional<ui::IndexPath> lastSelectedPath_;
    bool pinIsBlockedDuringSigning_ = false;
    bool shouldResizeViews_ = true;
    bool loadedFromMultiUserPinBlocked_ = false;
    bool shownAsModal_ = false;
    RequestSource requestSource_ = RequestSource::None;
    std::shared_ptr<QXSRequest> securityQuestionsRequest_;
    std::shared_ptr<QXSRequest> unblockByQaRequest_;
    std::shared_ptr<QXSRequest> generateUbcRequest_;
    QPointer<ui::Button> bestillButton_;
    QPointer<ui::Button> continueButton_;
    QPointer<ui::Button> glemtSvarButton_;
    QPointer<QLabel> q1Label_;
    QPointer<QLabel> q2Label_;
    QPointer<ui::TextField> tfQuestion1_;
    QPointer<ui::TextField> tfQuestion2_;
    QPointer<QXLabeledTextField> pinField_;
    QPointer<QXLabeledTextField> pinFieldConfirm_;
    QPointer<ui::TableView> menuTable_;
    QPointer<ui::ActivityIndicatorView> indicator_;
    QPointer<QWidget> unblockByCodeView_;
    QPointer<QWidget> unblockByQAView_;
    std::shared_ptr<ui::BarButtonItem> indicatorItem_;
    std::vector<VazaMid2SecurityQuestionMsg> securityQuestions_;
    QPointer<ui::ScrollView> scrollView_;
    std::optional<std::string> remoteStartReturnUrl_;
    std::shared_ptr<QXSignRequest> signRequest_;
};
