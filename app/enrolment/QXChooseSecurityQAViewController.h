#pragma once

#include <QPointer>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Button.h"
#include "QXViewController.h"
#include "TableView.h"
#include "TextField.h"
#include "catalogue/CredentialMessages.h"

class QXLayout;
class QXSDazodozSecureManager;
class QXSetSecurityAnswerDelegate;

// Picks the question of one security-question slot and takes its answer. The question
// chosen for the other slot is not offered. Once a question is tapped the answer field and
// "Lagre" appear; saving hands the choice to the collecting screen and goes back.
class QXChooseSecurityQAViewController : public QXViewController,
                                         public ui::TableViewDataSource,
                                         public ui::TableViewDelegate {
  public:
    // `slot` is 1 or 2. The delegate is held strongly: it is the screen below.
    QXChooseSecurityQAViewController(std::shared_ptr<QXSDazodozSecureManager> manager,
                                     std::int64_t slot,
                                     const std::vector<VazaMid2SecurityQuestionMsg>& questions,
                                     std::shared_ptr<QXSetSecurityAnswerDelegate> delegate);
    ~QXChooseSecurityQAViewController() override;

    std::string className() const override { return "QXChooseSecurityQAViewController"; }

    const std::shared_ptr<ui::ViewController>& customNavigator() const { return customNavigator_; }
    void setCustomNavigator(std::shared_ptr<ui::ViewController> navigator) {
        customNavigator_ = std::move(navigator);
    }

    std::int64_t questionNumber() const { return questionNumber_; }
    const std::vector<VazaMid2SecurityQuestionMsg>& questionObjects() const {
        return questionObjects_;
    }
    ui::TableView* questionTable() const { return questionTable_; }
    ui::TextField* answerField() const { return answerField_; }
    ui::Button* storeButton() const { return storeButton_; }

    void loadView() override;

    // "Lagre": the tapped question and the typed answer (trimmed; a blank one is refused).
    void storeQuestion();
    // The answer field takes only what ISO 8859-1 holds.
    bool shouldChangeCharacters(ui::TextField& field, ui::TextRange range,
                                const std::string& replacement) override;

    int numberOfRowsInSection(ui::TableView& table, int section) override;
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView& table,
                                             ui::IndexPath indexPath) override;
    std::optional<int> heightForRowAtIndexPath(ui::TableView& table,
                                               ui::IndexPath indexPath) override;
    void didSelectRowAtIndexPath(ui::TableView& table, ui::IndexPath indexPath) override;

  private:
    void storeQuestionAction(QWidget* sender);
    void addAnswerRow();
    void goBack();

    std::int64_t questionNumber_;
    std::shared_ptr<QXSetSecurityAnswerDelegate> setterDelegate_;
    std::vector<VazaMid2SecurityQuestionMsg> questionObjects_;
    std::optional<ui::IndexPath> lastSelectedPath_;
    std::unique_ptr<QXLayout> layout_;
    QPointer<QWidget> container_;
    QPointer<ui::TableView> questionTable_;
    QPointer<ui::TextField> answerField_;
    QPointer<ui::Button> storeButton_;
    std::shared_ptr<ui::ViewController> customNavigator_;
};
