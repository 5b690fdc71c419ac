/*
 * Collects two security questions with their answers and sends both in one request, together with
 * the token given to the constructor. viewDidLoad asks the service for the list of questions; once
 * it is there, a tapped row pushes the choosing screen, which hands its choice back through
 * setQuestion1Id or setQuestion2Id. These keep the id and the answer and put the question's text
 * into qaDict_, from which the table's two rows are drawn. storeQuestions sends when both ids are
 * set and differ, and the reply to it leads back to the root screen.
 */
#include "QXSetSecurityQuestionViewController.h"

#include <QLabel>

#include "BarButtonItem.h"
#include "CredentialScreens.h"
#include "ImageView.h"
#include "Mid2Request.h"
#include "NavigationController.h"
#include "NavigationItem.h"
#include "QXAnalytic.h"
#include "QXChooseSecurityQAViewController.h"
#include "QXDeviceInfo.h"
#include "QXLayout.h"
#include "QXRozodeVazSkin.h"
#include "QXSDazodozSecureManager.h"
#include "QXSRequest.h"
#include "QXUIUtil.h"
#include "ResourceNames.h"
#include "TableViewCell.h"
#include "View.h"

namespace {

constexpr const char* kQuestionCell = "MenuItem";

// Builds the key of one text in qaDict_: h stands for a row's title and q for its chosen question,
// so slotKey('q', 1) gives "q1", the second slot. The constructor and the setters write the same
// keys as literals, so a change of format has to be made there too.
std::string slotKey(char kind, int row) {
    return std::string(1, kind) + std::to_string(row);
}

// The label must not be null, unlike in code that tests its outlets first; the cells here supply
// their own labels.
void setLabelColor(QLabel* label, const QColor& color) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

}  // namespace

QXSetSecurityQuestionViewController::QXSetSecurityQuestionViewController(
    std::shared_ptr<QXSDazodozSecureManager> manager, std::string qaToken)
    : qaToken_(std::move(qaToken)) {
    setSecureManager(std::move(manager));
    // Only the titles are entered. A slot has no q entry until it is filled, and its row shows an
    // empty second line until then.
    qaDict_["h0"] = "Registrer spørsmål 1";
    qaDict_["h1"] = "Registrer spørsmål 2";
}

// Cancels what is still pending, so that neither request runs on for a screen that is gone.
QXSetSecurityQuestionViewController::~QXSetSecurityQuestionViewController() {
    if (securityQuestionsRequest_) securityQuestionsRequest_->cancel();
    if (setSecurityAnswersRequest_) setSecurityAnswersRequest_->cancel();
}

void QXSetSecurityQuestionViewController::loadView() {
    const QRect frame = credential::applicationFrame();
    auto* root = ui::make<QWidget>(nullptr);
    root->resize(frame.width(), frame.height() - 30);
    // On the phone the screen stands on the skin's background, as the other credential
    // screens do; in the pad's shell the shell's own shows through.
    if (!customNavigator_)
        ui::insertSubview(root, QXRozodeVazSkin::backgroundImageView(root->rect()), 0);

    std::shared_ptr<ui::BarButtonItem> indicatorItem;
    indicator_ = credential::barIndicator(indicatorItem);
    navigationItem().setRightBarButtonItem(indicatorItem);

    QXLayout layout(root);
    layout.setMargin(0);
    layout.setComponentGap(10);
    if (QXDeviceInfo::isIPadUI()) {
        layout.setTopMargin(0);
        layout.setSideMargin(29);
        layout.setComponentGap(0);
        layout.addView(credential::padHeading("Glemt eller blokkert - Sett sikkerhetsspørsmål",
                                              root->width()));
    } else {
        layout.addView(credential::questionHeader(secureManager()));
        layout.setComponentGap(10);
        layout.setMargin(10);
    }

    layout.setTopMargin(0);
    // The information text, the separator and the table go into this box, which popBox closes; the
    // save button then stands below it.
    layout.addDynamicBoxWithStyle(1);
    const std::string style = QXDeviceInfo::isIPadUI() ? "" : "style='font-size:12px;'";
    layout.setMargin(0);
    layout.addView(QXUIUtil::infoViewWithText(
        "<div " + style +
            ">Du kan registrere to sikkerhetsspørsmål. Disse vil vi senere bruke til "
            "identifisering av deg hvis du har blokkert eller glemt PIN-koden din.</div>",
        layout.width(), 75));
    layout.setMargin(10);
    layout.addView(QXUIUtil::blueSeparatorLineAtX(0, 0, layout.width()));

    auto* table = ui::make<ui::TableView>(nullptr, ui::TableView::Style::Plain);
    table->setObjectName(QStringLiteral("questionTable"));
    table->resize(layout.width(), 100);
    table->setSeparatorColor(QXUIUtil::tableSeparatorLineColor());
    // With a fixed height and no scrolling, a row that does not fit could not be reached, so the
    // count in numberOfRowsInSection and the table's height belong together.
    table->setScrollEnabled(false);
    table->setAllowsSelection(true);
    table->registerCellBuilder(kQuestionCell, [] {
        return new ui::TableViewCell(ui::TableViewCell::Style::Subtitle, kQuestionCell);
    });
    questionTable_ = table;
    layout.setComponentGap(0);
    layout.setMargin(0);
    layout.addView(table);
    layout.popBox();

    layout.setComponentGap(10);
    ui::Button* store = QXUIUtil::stdGreenButtonWithTitle("Lagre");
    store->setObjectName(QStringLiteral("storeButton"));
    storeButton_ = store;
    layout.addView(store);

    setView(root);
}

void QXSetSecurityQuestionViewController::viewDidLoad() {
    QXViewController::viewDidLoad();
    setTitle(kTitle);
    navigationItem().setBackBarButtonItem(std::make_shared<ui::BarButtonItem>("Tilbake"));
    auto self = std::static_pointer_cast<QXSetSecurityQuestionViewController>(shared_from_this());
    // The data source is set before reloadData, which asks it for the rows. Both links are weak,
    // so the table does not keep the screen alive.
    if (questionTable_) {
        questionTable_->setDataSource(std::weak_ptr<ui::TableViewDataSource>(self));
        questionTable_->setDelegate(std::weak_ptr<ui::TableViewDelegate>(self));
        questionTable_->reloadData();
    }
    if (storeButton_) {
        storeButton_->addTarget(self, &QXSetSecurityQuestionViewController::storeQuestionsAction,
                                ui::ControlEventTouchDown);
    }
    QXAnalytic::logScreen("SecurityQuestions");
    loadQuestions();
}

// Takes the highlight off the row that opened the choosing screen. The path is kept afterwards, so
// a later appearance deselects the same row again.
void QXSetSecurityQuestionViewController::viewDidAppear(bool animated) {
    QXViewController::viewDidAppear(animated);
    if (lastSelectedPath_ && questionTable_)
        questionTable_->deselectRowAtIndexPath(*lastSelectedPath_, true);
}

// Fetches the questions to choose from. Until the reply arrives securityQuestions_ is unset, and
// didSelectRowAtIndexPath opens nothing.
void QXSetSecurityQuestionViewController::loadQuestions() {
    if (indicator_) indicator_->startAnimating();
    if (!secureManager()) return;
    securityQuestionsRequest_ = secureManager()->createSecurityQuestionsRequestWithDelegate(
        std::dynamic_pointer_cast<QXSRequestDelegate>(shared_from_this()), true);
}

void QXSetSecurityQuestionViewController::storeQuestionsAction(QWidget*) {
    storeQuestions();
}

// An id below 1 counts as an empty slot, which covers the -1 of a slot without a choice. Ids 3 and
// -1 stop at the first alert, 3 and 3 at the second, and 3 and 5 are sent. The answers go out as
// the choosing screen gave them.
void QXSetSecurityQuestionViewController::storeQuestions() {
    if (questionID1_ < 1 || questionID2_ < 1) {
        QXUIUtil::showAlertWithTitle(std::nullopt,
                                     "Du må registrere spørsmålene for å kunne lagre dem",
                                     ui::Speaker::screen(*this));
        return;
    }
    if (questionID1_ == questionID2_) {
        QXUIUtil::showAlertWithTitle(std::nullopt, "Du må registrere to forskjellige spørsmål",
                                     ui::Speaker::screen(*this));
        return;
    }
    if (!secureManager()) return;
    if (indicator_) indicator_->startAnimating();
    setSecurityAnswersRequest_ = secureManager()->createSetSecurityAnswersRequestWithQAToken(
        qaToken_, questionID1_, answer1_, questionID2_, answer2_,
        std::dynamic_pointer_cast<QXSRequestDelegate>(shared_from_this()));
    QXAnalytic::logEvent("SecurityQuestionsSaveStart");
}

// Searches the list from its start. A question mark means that the id is not in the list or that
// no list has come, while a question found without a text gives an empty string.
std::string QXSetSecurityQuestionViewController::textForQuestionId(std::int64_t questionId) const {
    if (securityQuestions_) {
        for (const auto& question : *securityQuestions_) {
            if (question.questionId == questionId) return question.question.value_or("");
        }
    }
    return "?";
}

// Slot 1 is shown in row 0, hence the key q0. The text is looked up once and stored, so the reload
// needs qaDict_ alone.
void QXSetSecurityQuestionViewController::setQuestion1Id(std::int64_t questionId,
                                                         const std::string& answer) {
    questionID1_ = questionId;
    answer1_ = answer;
    qaDict_["q0"] = textForQuestionId(questionId);
    if (questionTable_) questionTable_->reloadData();
}

// The same for slot 2, shown in row 1. A question equal to the first slot's is accepted here and
// stopped later by storeQuestions.
void QXSetSecurityQuestionViewController::setQuestion2Id(std::int64_t questionId,
                                                         const std::string& answer) {
    questionID2_ = questionId;
    answer2_ = answer;
    qaDict_["q1"] = textForQuestionId(questionId);
    if (questionTable_) questionTable_->reloadData();
}

int QXSetSecurityQuestionViewController::numberOfRowsInSection(ui::TableView&, int) {
    return 2;
}

ui::TableViewCell* QXSetSecurityQuestionViewController::cellForRowAtIndexPath(
    ui::TableView& table, ui::IndexPath indexPath) {
    ui::TableViewCell* cell = table.dequeueReusableCellWithIdentifier(kQuestionCell);
    // Uses the same style and identifier as the registered builder, so that a cell from either
    // source has the detail label filled below.
    if (!cell) cell = new ui::TableViewCell(ui::TableViewCell::Style::Subtitle, kQuestionCell);
    cell->setAccessoryType(ui::TableViewCell::AccessoryType::DisclosureIndicator);
    // Looked up with find, because operator[] would add an empty entry for a missing key. A
    // missing text is set as an empty string, which also clears what a reused cell showed before.
    const auto title = qaDict_.find(slotKey('h', indexPath.row));
    const auto detail = qaDict_.find(slotKey('q', indexPath.row));
    cell->textLabel()->setText(
        QString::fromStdString(title != qaDict_.end() ? title->second : std::string()));
    cell->detailTextLabel()->setText(
        QString::fromStdString(detail != qaDict_.end() ? detail->second : std::string()));
    setLabelColor(cell->textLabel(), table.allowsSelection() ? QXUIUtil::profileColorMain()
                                                             : QXUIUtil::profileColorMain40());
    ui::setBackgroundColor(cell, QXUIUtil::profileColorMain15());
    return cell;
}

void QXSetSecurityQuestionViewController::didSelectRowAtIndexPath(ui::TableView&,
                                                                  ui::IndexPath indexPath) {
    // The slots can be filled only from the service's list.
    if (!securityQuestions_) return;
    // Rows count from 0 and slots from 1, so row 0 opens the choice for question 1 and row 1 that
    // for question 2. This screen passes itself as the delegate that receives the choice.
    auto choose = std::make_shared<QXChooseSecurityQAViewController>(
        secureManager(), indexPath.row + 1, *securityQuestions_,
        std::dynamic_pointer_cast<QXSetSecurityAnswerDelegate>(shared_from_this()));
    choose->setCustomNavigator(customNavigator_);
    credential::push(*this, customNavigator_, choose);
    lastSelectedPath_ = indexPath;
}

// The list reply is passed on for its content; for saved answers the type alone tells of success.
// Other replies, and a null one, are ignored.
void QXSetSecurityQuestionViewController::requestCallBack(const std::shared_ptr<VazaMsg>& reply) {
    if (auto questions = std::dynamic_pointer_cast<VazaMid2GetSecurityQuestionsRespMsg>(reply)) {
        securityQuestionsRequestCallback(*questions);
    } else if (std::dynamic_pointer_cast<VazaMid2SetSecurityAnswersRespMsg>(reply)) {
        setSecurityAnswersRequestCallback();
    }
}

void QXSetSecurityQuestionViewController::securityQuestionsRequestCallback(
    const VazaMid2GetSecurityQuestionsRespMsg& reply) {
    std::vector<VazaMid2SecurityQuestionMsg> questions;
    if (reply.securityQuestions) {
        for (const auto& question : *reply.securityQuestions) questions.push_back(question);
    }
    // Set even if the reply carries no list: the value is then an empty vector, and the rows open
    // the choosing screen with an empty list. An unset value means that no reply has come yet.
    securityQuestions_ = std::move(questions);
}

void QXSetSecurityQuestionViewController::setSecurityAnswersRequestCallback() {
    QXAnalytic::logEvent("SecurityQuestionsSaveSuccess");
    returnToRoot();
    // Said as the form goes: for the screen it goes back to.
    QXUIUtil::showAlertWithTitle(std::nullopt, "Sikkerhetsspørsmål er lagret",
                                 ui::Speaker::screenInFront());
}

void QXSetSecurityQuestionViewController::returnToRoot() {
    credential::popToRoot(*this, customNavigator_);
}

// The chosen questions and answers are left in place, so the same choice can be saved again
// without being entered anew.
void QXSetSecurityQuestionViewController::requestFailed() {
    QXUIUtil::showServiceControllerWithIdentifier(names::scene::kNoConnectionViewController);
}

// Serves both requests and clears both pointers without asking which one ended. Saving needs ids
// picked from the loaded list, so the list's reply has come before a save can start.
void QXSetSecurityQuestionViewController::requestFinished() {
    securityQuestionsRequest_.reset();
    setSecurityAnswersRequest_.reset();
    if (indicator_) indicator_->stopAnimating();
}
