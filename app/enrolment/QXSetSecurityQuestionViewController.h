#pragma once

#include <QPointer>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ActivityIndicatorView.h"
#include "Button.h"
#include "QXSetSecurityAnswerDelegate.h"
#include "QXViewController.h"
#include "TableView.h"
#include "catalogue/CredentialMessages.h"

class QXSDazodozSecureManager;
class QXSRequest;

// Registers the two security questions and their answers with which a blocked PIN can
// later be unblocked. Reached only after an unblock by letter code, whose reply carries
// the token that lets the answers be set; the screen passes that token back unread. It
// fetches every question the service offers, lets the person fill each of two slots on
// QXChooseSecurityQAViewController, and saves both at once.
class QXSetSecurityQuestionViewController : public QXViewController,
                                            public QXSetSecurityAnswerDelegate,
                                            public ui::TableViewDataSource,
                                            public ui::TableViewDelegate {
  public:
    static constexpr const char* kTitle = "Sikkerhetsspørsmål";

    // `qaToken` is the token of the letter-code unblocking; it is not logged.
    QXSetSecurityQuestionViewController(std::shared_ptr<QXSDazodozSecureManager> manager,
                                        std::string qaToken);
    ~QXSetSecurityQuestionViewController() override;

    std::string className() const override { return "QXSetSecurityQuestionViewController"; }

    const std::shared_ptr<ui::ViewController>& customNavigator() const { return customNavigator_; }
    void setCustomNavigator(std::shared_ptr<ui::ViewController> navigator) {
        customNavigator_ = std::move(navigator);
    }

    // What the screen holds, for its tests.
    std::int64_t questionID1() const { return questionID1_; }
    std::int64_t questionID2() const { return questionID2_; }
    const std::optional<std::vector<VazaMid2SecurityQuestionMsg>>& securityQuestions() const {
        return securityQuestions_;
    }
    ui::TableView* questionTable() const { return questionTable_; }
    ui::Button* storeButton() const { return storeButton_; }
    bool isLoading() const { return static_cast<bool>(securityQuestionsRequest_); }

    void loadView() override;
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;

    // "Lagre": checks both slots and saves them.
    void storeQuestions();
    // The text of the first question with that id; "?" when the list has none.
    std::string textForQuestionId(std::int64_t questionId) const;

    // QXSetSecurityAnswerDelegate.
    void setQuestion1Id(std::int64_t questionId, const std::string& answer) override;
    void setQuestion2Id(std::int64_t questionId, const std::string& answer) override;
    std::int64_t curSelectedQuestion1() const override { return questionID1_; }
    std::int64_t curSelectedQuestion2() const override { return questionID2_; }

    // Table of the two slots.
    int numberOfRowsInSection(ui::TableView& table, int section) override;
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView& table,
                                             ui::IndexPath indexPath) override;
    void didSelectRowAtIndexPath(ui::TableView& table, ui::IndexPath indexPath) override;

    // Requests.
    void requestCallBack(const std::shared_ptr<VazaMsg>& reply) override;
    void requestFailed() override;
    bool implementsRequestFailed() const override { return true; }
    void requestFinished() override;

  private:
    void storeQuestionsAction(QWidget* sender);
    void loadQuestions();
    void securityQuestionsRequestCallback(const VazaMid2GetSecurityQuestionsRespMsg& reply);
    void setSecurityAnswersRequestCallback();
    void returnToRoot();

    std::string qaToken_;
    std::int64_t questionID1_ = -1;
    std::int64_t questionID2_ = -1;
    std::string answer1_;
    std::string answer2_;
    std::optional<std::vector<VazaMid2SecurityQuestionMsg>> securityQuestions_;
    // Row titles under "h0" and "h1", chosen questions' texts under "q0" and "q1".
    std::map<std::string, std::string> qaDict_;
    std::optional<ui::IndexPath> lastSelectedPath_;
    std::shared_ptr<QXSRequest> securityQuestionsRequest_;
    std::shared_ptr<QXSRequest> setSecurityAnswersRequest_;
    QPointer<ui::TableView> questionTable_;
    QPointer<ui::Button> storeButton_;
    QPointer<ui::ActivityIndicatorView> indicator_;
    std::shared_ptr<ui::ViewController> customNavigator_;
};
