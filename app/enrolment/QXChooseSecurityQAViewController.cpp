/*
 * Shows the candidate security questions for one slot in a table and, after the first tap, appends
 * an answer field and a store button below it. The constructor filters the questions, loadView
 * builds the layout and connects the table to this object, and from then on a row number is the
 * link between the table, questionObjects_ and lastSelectedPath_. Storing reads the selected row
 * and the typed text together, hands both to the setter delegate under the slot's number and pops
 * the screen. The layout is kept after loadView because the answer row joins it later.
 */
#include "QXChooseSecurityQAViewController.h"

#include <QFontMetrics>
#include <QLabel>

#include "CredentialScreens.h"
#include "ImageView.h"
#include "QXDeviceInfo.h"
#include "QXInputValidation.h"
#include "QXLabeledText.h"
#include "QXLayout.h"
#include "QXRozodeVazSkin.h"
#include "QXSecurityAnswer.h"
#include "QXSetSecurityAnswerDelegate.h"
#include "QXUIUtil.h"
#include "TableViewCell.h"
#include "View.h"

namespace {

// Registering, dequeuing and building a cell by hand must all use this one identifier, or the
// table would not find the cells it can reuse.
constexpr const char* kChoiceCell = "MenuItem";

// Shared by the cells and by the height calculation. A font changed in only one of the two would
// give rows that clip their text or leave a gap.
QFont questionFont() {
    QFont font;
    font.setPointSizeF(15);
    return font;
}

}  // namespace

QXChooseSecurityQAViewController::QXChooseSecurityQAViewController(
    std::shared_ptr<QXSDazodozSecureManager> manager, std::int64_t slot,
    const std::vector<VazaMid2SecurityQuestionMsg>& questions,
    std::shared_ptr<QXSetSecurityAnswerDelegate> delegate)
    : questionNumber_(slot), setterDelegate_(std::move(delegate)) {
    setSecureManager(std::move(manager));
    // The other slot's question is not offered again.
    std::int64_t taken = -1;
    // Read through the member, because the parameter was already moved from in the initialiser
    // list. Slot 1 looks at the choice made for question 2, and every other slot number looks at
    // question 1.
    if (setterDelegate_) {
        taken = slot == 1 ? setterDelegate_->curSelectedQuestion2()
                          : setterDelegate_->curSelectedQuestion1();
    }
    for (const auto& question : questions) {
        // The value -1 means the other slot has no choice yet, so nothing is left out. If the
        // other slot holds id 7, the ids 5, 7, 9 become 5, 9 and row 1 is id 9; rows therefore
        // index questionObjects_ and never the list passed in.
        if (taken != -1 && question.questionId == taken) continue;
        questionObjects_.push_back(question);
    }
}

QXChooseSecurityQAViewController::~QXChooseSecurityQAViewController() = default;

void QXChooseSecurityQAViewController::loadView() {
    setTitle("Sikkerhetsspørsmål");
    const QRect frame = credential::applicationFrame();
    auto* root = ui::make<QWidget>(nullptr);
    root->resize(frame.width(), frame.height() - 30);
    // On the phone the screen stands on the skin's background, as the other credential
    // screens do; in the pad's shell the shell's own shows through.
    if (!customNavigator_)
        ui::insertSubview(root, QXRozodeVazSkin::backgroundImageView(root->rect()), 0);
    container_ = root;

    // Held in a member and not on the stack, since addAnswerRow continues the same layout after
    // the first tap.
    layout_ = std::make_unique<QXLayout>(root);
    QXLayout& layout = *layout_;
    layout.setMargin(0);
    layout.setComponentGap(10);
    const bool pad = QXDeviceInfo::isIPadUI();
    if (pad) {
        layout.setTopMargin(0);
        layout.setSideMargin(10);
        layout.setComponentGap(0);
        layout.addView(credential::padHeading("Glemt eller blokkert - Velg sikkerhetsspørsmål",
                                              root->width()));
    } else {
        layout.addView(credential::questionHeader(secureManager()));
        layout.setMargin(10);
    }

    layout.addDynamicBoxWithStyle(1);
    auto* caption =
        QXLabeledText::viewWithFrame(QRect(0, 0, layout.paddedWidth(), pad ? 30 : 25), 0,
                                     "Velg spørsmål " + std::to_string(questionNumber_));
    layout.addViewWithHeight(caption, pad ? 30 : 25);
    layout.addView(QXUIUtil::blueSeparatorLineAtX(0, 0, layout.width()));

    auto* table = ui::make<ui::TableView>(nullptr, ui::TableView::Style::Plain);
    table->setObjectName(QStringLiteral("questionTable"));
    table->resize(layout.width(), 100);
    table->setSeparatorColor(QXUIUtil::tableSeparatorLineColor());
    table->setScrollEnabled(true);
    table->setAllowsSelection(true);
    table->registerCellBuilder(kChoiceCell, [] {
        return new ui::TableViewCell(ui::TableViewCell::Style::Default, kChoiceCell);
    });
    questionTable_ = table;
    // The table sits flush under the separator line. addAnswerRow sets margin and gap to 10 again
    // before it adds its own views.
    layout.setMargin(0);
    layout.setComponentGap(0);
    // A fixed height with scrolling inside the table, so a long list of questions does not push
    // the answer row down.
    layout.addViewWithHeight(table, 125);
    layout.popBox();

    setView(root);
    // Needs the controller to be owned by a shared_ptr already, so loadView cannot run from the
    // constructor. The table gets weak references and does not keep the controller alive.
    auto self = std::static_pointer_cast<QXChooseSecurityQAViewController>(shared_from_this());
    table->setDataSource(std::weak_ptr<ui::TableViewDataSource>(self));
    table->setDelegate(std::weak_ptr<ui::TableViewDelegate>(self));
    // Comes after the data source and delegate are set, as the rows and their heights are read
    // from them.
    table->reloadData();
}

int QXChooseSecurityQAViewController::numberOfRowsInSection(ui::TableView&, int) {
    return static_cast<int>(questionObjects_.size());
}

ui::TableViewCell* QXChooseSecurityQAViewController::cellForRowAtIndexPath(
    ui::TableView& table, ui::IndexPath indexPath) {
    ui::TableViewCell* cell = table.dequeueReusableCellWithIdentifier(kChoiceCell);
    if (!cell) cell = new ui::TableViewCell(ui::TableViewCell::Style::Default, kChoiceCell);
    // Uses at(), so a row outside the filtered list throws instead of reading past the end.
    const auto& question = questionObjects_.at(static_cast<std::size_t>(indexPath.row));
    QLabel* label = cell->textLabel();
    label->setFont(questionFont());
    label->setWordWrap(true);
    label->setText(QString::fromStdString(question.question.value_or("")));
    QPalette palette = label->palette();
    // The text colour follows the table's selection setting: the main colour while rows can be
    // chosen, the 40 variant when they cannot.
    palette.setColor(QPalette::WindowText, table.allowsSelection()
                                               ? QXUIUtil::profileColorMain()
                                               : QXUIUtil::profileColorMain40());
    label->setPalette(palette);
    // The None case has to be set explicitly, because a reused cell may still carry the checkmark
    // of the row it showed before.
    cell->setAccessoryType(lastSelectedPath_ && *lastSelectedPath_ == indexPath
                               ? ui::TableViewCell::AccessoryType::Checkmark
                               : ui::TableViewCell::AccessoryType::None);
    ui::setBackgroundColor(cell, QXUIUtil::profileColorMain15());
    return cell;
}

// Measures the wrapped question in the cells' own font, at the table's width less 20. The 9999 is
// only a ceiling tall enough not to limit the text. A question that measures 36 high gets a row of
// 46.
std::optional<int> QXChooseSecurityQAViewController::heightForRowAtIndexPath(
    ui::TableView& table, ui::IndexPath indexPath) {
    const auto& question = questionObjects_.at(static_cast<std::size_t>(indexPath.row));
    const QFontMetrics metrics(questionFont());
    const QRect bounds =
        metrics.boundingRect(QRect(0, 0, table.width() - 20, 9999), Qt::TextWordWrap,
                             QString::fromStdString(question.question.value_or("")));
    return bounds.height() + 10;
}

// The first tap adds the answer row; later taps only move the selection, so an answer already
// typed stays in the field when another question is chosen. The reload draws the checkmark on the
// new row and takes it off the old one.
void QXChooseSecurityQAViewController::didSelectRowAtIndexPath(ui::TableView& table,
                                                               ui::IndexPath indexPath) {
    lastSelectedPath_ = indexPath;
    if (!answerField_) addAnswerRow();
    table.reloadData();
}

void QXChooseSecurityQAViewController::addAnswerRow() {
    // There is no layout until loadView has run, and then there is nothing to append to.
    if (!layout_) return;
    QXLayout& layout = *layout_;
    layout.setMargin(10);
    layout.setComponentGap(10);
    ui::TextField* field = QXUIUtil::qxTextFieldWithPlaceholder(
        "Svar på valgt spørsmål", ui::TextField::BorderStyle::RoundedRect, {});
    field->setObjectName(QStringLiteral("answerField"));
    ui::setAutoresizingMask(field, ui::FlexibleWidth);
    field->setKeyboardType(ui::KeyboardType::Default);
    field->setClearButtonMode(ui::TextField::ViewMode::WhileEditing);
    layout.addViewWithHeight(field, 25);
    answerField_ = field;

    ui::Button* store = QXUIUtil::stdGreenButtonWithTitle("Lagre");
    store->setObjectName(QStringLiteral("storeButton"));
    store->addTarget(std::static_pointer_cast<QXChooseSecurityQAViewController>(shared_from_this()),
                     &QXChooseSecurityQAViewController::storeQuestionAction,
                     ui::ControlEventTouchDown);
    layout.addView(store);
    storeButton_ = store;
    addTextField(field, store);
}

// Looks at the inserted text alone, and a single yes or no covers all of it: a paste holding one
// unsuitable character, such as the euro sign, is refused whole. The base's own rule is asked only
// when this check passes.
bool QXChooseSecurityQAViewController::shouldChangeCharacters(ui::TextField& field,
                                                              ui::TextRange range,
                                                              const std::string& replacement) {
    // The answer travels in ISO 8859-1: a character beyond it would keep the request that
    // stores the answers from being built at all.
    return QXInputValidation::isMessageText(replacement) &&
           QXViewController::shouldChangeCharacters(field, range, replacement);
}

void QXChooseSecurityQAViewController::storeQuestionAction(QWidget*) {
    storeQuestion();
}

void QXChooseSecurityQAViewController::storeQuestion() {
    // Nothing is stored without a selected row that still lies inside the list. The method is
    // public, so it can be called before any tap has created the button.
    if (!lastSelectedPath_ ||
        static_cast<std::size_t>(lastSelectedPath_->row) >= questionObjects_.size())
        return;
    const std::int64_t questionId =
        questionObjects_[static_cast<std::size_t>(lastSelectedPath_->row)].questionId;
    // An answer is kept trimmed, as the service compares it; nothing but blanks is none.
    QXSecurityAnswer answer(answerField_ ? std::optional<std::string>(answerField_->textValue())
                                         : std::nullopt);
    // Must come before the value is dereferenced below. A missing field and a blank answer end
    // here alike, and the screen stays open with the question still selected.
    if (!answer.isValid()) {
        QXUIUtil::showAlertWithTitle(std::nullopt, "Du må skrive inn et svar.",
                                     ui::Speaker::screen(*this));
        return;
    }
    if (setterDelegate_) {
        // Splits the slots as the constructor does: 1 is the first question, anything else the
        // second.
        if (questionNumber_ == 1) {
            setterDelegate_->setQuestion1Id(questionId, *answer.getValue());
        } else {
            setterDelegate_->setQuestion2Id(questionId, *answer.getValue());
        }
    }
    goBack();
}

void QXChooseSecurityQAViewController::goBack() {
    credential::pop(*this, customNavigator_);
}
