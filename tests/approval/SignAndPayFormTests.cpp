// The approval form's rows, built directly for every request kind, signature digit,
// control-code mode and card-code option, in the plain and the co-branded layout.

#include <gtest/gtest.h>

#include <QTextEdit>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "ActivityIndicatorView.h"
#include "QXLabeledText.h"
#include "QXLabeledTextField.h"
#include "QXRozodeVazSkin.h"
#include "QXSignAndPayView.h"
#include "QXSignRequestVC.h"
#include "ResourceFolder.h"
#include "TemporarySandbox.h"
#include "UiHarness.h"
#include "View.h"

namespace {

// The rows a person sees on the form, by name.
std::set<std::string> shownRows(QXSignAndPayView& form) {
    // The keys are the same strings that expectedRows inserts and that the no-card test spells
    // out, so a renamed or added row has to change in all of these places.
    const std::map<std::string, QWidget*> rows = {
        {"description", form.descriptionTextView()},
        {"amount", form.labelAmount()},
        {"cardNumber", form.cardInfoLabel()},
        {"cardExpiry", form.cardExpiryLabel()},
        {"cardCode", form.cvcField()},
        {"questionMark", form.cardInfoButton()},
        {"remember", form.rememberLabel()},
        {"checkBox", form.rememberButton()},
        {"codeRow", form.codeLabel()},
        {"codeField", form.codeField()},
        {"pin", form.pinField()},
        {"ok", form.okButton()},
        {"forget", form.forgetButton()},
    };
    std::set<std::string> shown;
    for (const auto& [name, widget] : rows) {
        // A row counts only when it exists, sits inside this form and is not hidden. isVisibleTo
        // asks whether the widget would be visible if the form were, so the form need not be on
        // screen; isVisible would be false for a form that was never shown.
        if (widget && ui::isDescendant(widget, &form) && widget->isVisibleTo(&form))
            shown.insert(name);
    }
    return shown;
}

// One combination for the big loop. The first four values go into the form's constructor, the last
// through setShowCVCStoreOption afterwards.
struct FormCase {
    std::int64_t kind;
    char digit;
    std::int32_t codeMode;
    bool coBranded;
    bool rememberOffered;
};

// Names the combination in failure messages, since one test runs them all: {3, '2', 0, true, true}
// gives "kind 3 digit 2 code mode 0 co-branded remember offered".
std::string nameOf(const FormCase& c) {
    return "kind " + std::to_string(c.kind) + " digit " + c.digit + " code mode " +
           std::to_string(c.codeMode) + (c.coBranded ? " co-branded" : " plain") +
           (c.rememberOffered ? " remember offered" : "");
}

// What the form must show for `c`.
std::set<std::string> expectedRows(const FormCase& c) {
    // These three are expected in every combination; the rest add to them. Kind 3 with digit '3',
    // code mode 2, co-branded and no remember option adds cardCode, questionMark, cardNumber and
    // cardExpiry, seven rows in all.
    std::set<std::string> rows = {"description", "ok", "forget"};
    // Kind 1 has the amount in both layouts, kind 3 only in the plain one; co-branded, kind 3 has
    // the card lines instead.
    if (c.kind == 1 || (c.kind == 3 && !c.coBranded)) rows.insert("amount");
    if (c.kind == 3) {
        rows.insert({"cardCode", "questionMark"});
        // Holds only because the caller has put a card number on the form; without one the card
        // lines stay away, as the no-card form in the second test shows.
        if (c.coBranded) rows.insert({"cardNumber", "cardExpiry"});
        if (c.coBranded && c.rememberOffered) rows.insert({"remember", "checkBox"});
    }
    // The two code rows exclude each other, and a mode that is neither constant expects no code
    // row at all.
    if (c.codeMode == QXSignAndPayView::kShowCode) rows.insert("codeRow");
    if (c.codeMode == QXSignAndPayView::kEnterCode) rows.insert("codeField");
    if (c.digit == '2' || c.digit == '4') rows.insert("pin");
    return rows;
}

class SignAndPayForm : public ::testing::Test {
  protected:
    void SetUp() override {
        // The parent folder has to exist before the copy, because std::filesystem::copy creates
        // only the last directory of its target.
        std::filesystem::create_directories(sandbox.root() / "resources");
        std::filesystem::copy(VAZ_IMAGES_DIR, sandbox.root() / "resources" / "images",
                              std::filesystem::copy_options::recursive);
        ResourceFolder::setPath(sandbox.root() / "resources");
    }
    // The path is set through a static call and outlives the fixture, so it is reset before the
    // sandbox it points into is destroyed.
    void TearDown() override { ResourceFolder::resetPath(); }

    std::shared_ptr<QXRozodeVazSkin> skin(bool coBranded) {
        auto made = std::make_shared<QXRozodeVazSkin>();
        made->setIsCobrandedSkin(coBranded);
        made->setSkinName(std::string("Butikken"));
        return made;
    }

    // Members are destroyed in reverse order, so the harness goes before the sandbox; keep them in
    // this order.
    TemporarySandbox sandbox;
    UiHarness ui;
};

}  // namespace

TEST_F(SignAndPayForm, RowsByKindDigitCodeModeCardCodeOptionAndLayout) {
    // One handler serves every form, so the count of three text fields below also shows that a new
    // form's fields replace those of the form before instead of piling up.
    auto handler = std::make_shared<QXSignRequestVC>(nullptr, nullptr);
    int cases = 0;
    for (std::int64_t kind : {1, 2, 3, 4}) {
        for (char digit : {'2', '3', '4'}) {
            for (std::int32_t mode : {0, 1, 2}) {
                for (bool coBranded : {false, true}) {
                    for (bool remember : {false, true}) {
                        // The remember option is varied for kind 3 alone, which is why the total
                        // at the end has two terms.
                        if (remember && kind != 3) continue;
                        const FormCase c{kind, digit, mode, coBranded, remember};
                        QXSignAndPayView form(QRect(0, 0, 375, 603),
                                              {.requestType = kind,
                                               .hideAcceptanceMark = false,
                                               .signatureType = digit,
                                               .is2cc = false,
                                               .cc2CodeMode = mode},
                                              skin(coBranded), handler);
                        // Card text and option are set after construction, so the rows are
                        // compared only after another layout pass.
                        form.cardInfoLabel()->text()->setText("**** **** **** 4242");
                        form.setShowCVCStoreOption(remember);
                        form.relayout();
                        EXPECT_EQ(shownRows(form), expectedRows(c)) << nameOf(c);
                        // One indicator, inside the OK button, after any number of passes.
                        const auto indicators =
                            form.okButton()->findChildren<ui::ActivityIndicatorView*>();
                        EXPECT_EQ(indicators.size(), 1) << nameOf(c);
                        // value(0) yields null for an empty list, so a missing indicator fails the
                        // checks instead of reading out of range.
                        EXPECT_EQ(form.indicator(), indicators.value(0)) << nameOf(c);
                        // The text-field chain always has the form's three fields.
                        EXPECT_EQ(handler->textFields().size(), 3u) << nameOf(c);
                        ++cases;
                    }
                }
            }
        }
    }
    // Guards against a loop or skip that silently drops combinations: 72 without the remember
    // option plus 18 with it make 90.
    EXPECT_EQ(cases, 4 * 3 * 3 * 2 + 3 * 3 * 2);
}

TEST_F(SignAndPayForm, ButtonsTitlesAndRowsAlongTheWay) {
    auto handler = std::make_shared<QXSignRequestVC>(nullptr, nullptr);
    // Reads the title as the constructor leaves it, with no relayout call, from a form that lives
    // only for this call.
    const auto title = [&](std::int64_t kind, bool hideMark) {
        QXSignAndPayView form(QRect(0, 0, 375, 603),
                              {.requestType = kind,
                               .hideAcceptanceMark = hideMark,
                               .signatureType = '2',
                               .is2cc = false,
                               .cc2CodeMode = 2},
                              skin(false), handler);
        return form.okButton()->title();
    };
    EXPECT_EQ(title(1, false), "Betal");
    EXPECT_EQ(title(3, false), "Betal");
    EXPECT_EQ(title(2, false), "OK");
    // Hiding the mark changes the title for kind 2 but not for kind 4.
    EXPECT_EQ(title(2, true), "Gå til Rezerazu app");
    EXPECT_EQ(title(4, true), "OK");

    // An identification with digit '3' and no code: the empty box stays 0 high.
    QXSignAndPayView bare(
        QRect(0, 0, 375, 603),
        {.requestType = 2, .signatureType = '3', .is2cc = false, .cc2CodeMode = 2}, skin(false),
        handler);
    QWidget* box = bare.findChild<QWidget*>("roundedBox");
    ASSERT_TRUE(box);
    EXPECT_EQ(box->height(), 0);
    EXPECT_EQ(bare.descriptionTextView()->height(), 70);

    // Captions of the code row and the PIN by layout.
    QXSignAndPayView plain(
        QRect(0, 0, 375, 603),
        {.requestType = 2, .signatureType = '2', .is2cc = true, .cc2CodeMode = 0}, skin(false),
        handler);
    EXPECT_EQ(plain.codeLabel()->label()->text().toStdString(), "Engangskode");
    EXPECT_EQ(plain.pinField()->label()->text().toStdString(), "PIN-kode");
    QXSignAndPayView coBranded(
        QRect(0, 0, 375, 603),
        {.requestType = 2, .signatureType = '2', .is2cc = true, .cc2CodeMode = 0}, skin(true),
        handler);
    EXPECT_EQ(coBranded.codeLabel()->label()->text().toStdString(), "Referanse");
    EXPECT_EQ(coBranded.pinField()->label()->text().toStdString(), "Dazodoz PIN-kode");
    EXPECT_TRUE(coBranded.accImageView()->parentWidget() == coBranded.okButton());

    // Without a card on the account, no card line.
    QXSignAndPayView noCard(
        QRect(0, 0, 375, 603),
        {.requestType = 3, .signatureType = '2', .is2cc = false, .cc2CodeMode = 2}, skin(true),
        handler);
    // The same kind and layout as in the loop, but cardInfoLabel never gets a text, so cardNumber
    // and cardExpiry are absent while the card code is still asked for.
    EXPECT_EQ(shownRows(noCard), (std::set<std::string>{"description", "cardCode", "questionMark",
                                                        "pin", "ok", "forget"}));

    // The check box flips its state and keeps it across passes.
    QXSignAndPayView pay(QRect(0, 0, 375, 603),
                         {.requestType = 3, .signatureType = '2', .is2cc = false, .cc2CodeMode = 2},
                         skin(true), handler);
    pay.setShowCVCStoreOption(true);
    pay.relayout();
    EXPECT_FALSE(pay.rememberChecked());
    pay.toggleRememberButton();
    pay.relayout();
    EXPECT_TRUE(pay.rememberChecked());
    // The help picture opens and closes with the question mark.
    pay.showCvcInfo();
    EXPECT_TRUE(ui::viewWithTag(&pay, QXSignAndPayView::kCvcHelpOverlayTag));
    pay.showCvcInfo();
    // The overlay is looked for right after opening, but after closing only once pending work has
    // been given time to run.
    ui.settle();
    EXPECT_FALSE(ui::viewWithTag(&pay, QXSignAndPayView::kCvcHelpOverlayTag));
}
