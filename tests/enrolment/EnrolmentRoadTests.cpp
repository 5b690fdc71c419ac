#include <gtest/gtest.h>

#include "ActivationActionView.h"
#include "ActivationTextFieldCell.h"
#include "EnrolmentTest.h"
#include "FingerprintToken.h"
#include "Keyboard.h"
#include "QXBaseActivationVC.h"
#include "QXCodeSentActivationVC.h"
#include "QXKeychainUtils.h"
#include "QXMakePINActivationVC.h"
#include "QXPasscodeField.h"
#include "QXPhoneActivationVC.h"
#include "ResourceNames.h"
#include "SettingsManager.h"
#include "TableView.h"
#include "UserManager.h"
#include "View.h"
#include "ViewController.h"
#include "Window.h"

namespace {

std::optional<Bytes> storedToken() {
    return FingerprintToken::stored();
}

// The signed operations the service accepted: type, challenge text and what signed.
std::vector<std::string> operations(TestServiceEnvironment& env) {
    std::vector<std::string> lines;
    for (const auto& op : env.service().verifiedOperations()) {
        const char* with =
            op.signedWith == devserver::SignedWith::HolderPin          ? "HolderPin"
            : op.signedWith == devserver::SignedWith::FingerprintToken ? "FingerprintToken"
            : op.signedWith == devserver::SignedWith::PlaceholderPin   ? "PlaceholderPin"
                                                                       : "Unsigned";
        lines.push_back(std::to_string(op.type) + " " + op.challengeText + " " + with);
    }
    return lines;
}

}  // namespace

// A person enrols this phone from the welcome screen to the Touch ID offer; the service
// checks every message itself.
TEST_F(EnrolmentTest, TheWholeRoadEnrolsTheDeviceLogsInAndSetsUpTouchId) {
    presentEnrolment();
    EXPECT_EQ(ui->presentedChain(),
              (std::vector<std::string>{"RootScreen", "NavigationController"}));
    snapshot("01-welcome");
    ASSERT_TRUE(ui->tap("Aktiver"));
    ASSERT_TRUE(waitForTop("QXPrivacyPolicyActivationVC"));
    snapshot("02-terms");
    expectLineUnderTheBarAcross();
    // The terms step shows the bar the welcome screen hid, and keeps below it.
    ASSERT_TRUE(topAs<QXBaseActivationVC>());
    EXPECT_EQ(topAs<QXBaseActivationVC>()->view()->geometry().top(), 64);
    ASSERT_TRUE(ui->tap("Godta"));
    ASSERT_TRUE(waitForTop("QXFNRActivationVC"));

    // The action bar goes on only with a whole, valid identity number.
    auto fnr = topAs<QXBaseActivationVC>();
    ASSERT_TRUE(fnr);
    // A system after 9.0 measures the rows themselves: no template cells.
    EXPECT_TRUE(fnr->templateCells().empty());
    auto* bar = qobject_cast<ActivationActionView*>(ui->find("actionView"));
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->state(), ActivationActionView::StateDisabled);
    ASSERT_TRUE(ui->type(std::string(kIdNumber).substr(0, 10)));
    settle(0.1);
    EXPECT_EQ(bar->state(), ActivationActionView::StateDisabled);
    ASSERT_TRUE(ui->type(std::string(kIdNumber).substr(10)));
    settle(0.1);
    EXPECT_EQ(bar->state(), ActivationActionView::StateEnabled);
    snapshot("03-identity-number");
    ASSERT_TRUE(ui->tap("Neste"));
    ASSERT_TRUE(waitForTop("QXPhoneActivationVC"));
    // The counter counts against the field's own length before the first digit too.
    auto phoneStep = topAs<QXPhoneActivationVC>();
    ASSERT_TRUE(phoneStep->phoneTextFieldCell && phoneStep->phoneTextFieldCell->counterLabel);
    EXPECT_EQ(phoneStep->phoneTextFieldCell->counterLabel->text(), QStringLiteral("0 / 8"));

    ASSERT_TRUE(ui->type(kMobile));
    settle(0.1);
    snapshot("04-mobile-number");
    ASSERT_TRUE(ui->tap("Send kode"));
    ASSERT_TRUE(waitForTop("QXCodeSentActivationVC"));
    auto codeStep = topAs<QXCodeSentActivationVC>();
    EXPECT_EQ(codeStep->formattedPhoneNumber, "912 34 567");
    EXPECT_EQ(codeStep->ssn(), kIdNumber);
    EXPECT_EQ(codeStep->phoneNumber(), kMobile);
    const std::string code = lastShortCode();
    ASSERT_EQ(code.size(), 4u);
    snapshot("05-code-sent");
    expectLineUnderTheBarAcross();

    // The code as the SMS gave it, typed in small letters: shown and accepted in capitals.
    ASSERT_TRUE(ui->type(QString::fromStdString(code).toLower().toStdString()));
    settle(0.1);
    ASSERT_TRUE(codeStep->codeFieldCell);
    EXPECT_EQ(codeStep->codeFieldCell->textField->textValue(), code);
    EXPECT_EQ(codeStep->activationShortCode(), code);
    snapshot("06-code-typed");
    ASSERT_TRUE(ui->tap("Neste"));
    ASSERT_TRUE(waitForTop("QXMakePINActivationVC"));

    auto pinStep = topAs<QXMakePINActivationVC>();
    // The step took the keyboard from the code step as it came: the keyboard stayed up, and
    // the action bar sits on it.
    ASSERT_TRUE(ui::Keyboard::shared().isVisible());
    ASSERT_TRUE(pinStep->actionView());
    const QRect barInWindow =
        ui::convertRect(pinStep->actionView()->rect(), pinStep->actionView(), &ui->window());
    EXPECT_EQ(barInWindow.y() + barInWindow.height(), ui::Keyboard::shared().frame().y());
    snapshot("07-choose-pin");
    expectLineUnderTheBarAcross();
    ASSERT_TRUE(ui->type(kPin));
    settle(QXMakePINActivationVC::kSecondEntryDelay + 0.1);
    EXPECT_EQ(pinStep->titleLabel->text(), QStringLiteral("Gjenta PIN-kode"));
    ASSERT_TRUE(ui->type(kPin));
    settle(0.3);
    EXPECT_TRUE(pinStep->secondAttemptCorrect());
    snapshot("08-pin-repeated");
    ASSERT_TRUE(ui->tap("Opprett PIN"));

    // Activation, then the first login with the new PIN, then the Touch ID offer.
    ASSERT_TRUE(waitForTop("QXTouchIDActivationVC"));
    EXPECT_TRUE(manager->activated());
    EXPECT_EQ(operations(*env), (std::vector<std::string>{"142 Login HolderPin"}));
    snapshot("09-touch-id");
    ASSERT_TRUE(ui->tap("Aktiver fingeravtrykk"));
    ASSERT_TRUE(biometrics->hasPendingEvaluation());
    EXPECT_EQ(biometrics->reasons.back(), "Logg inn med fingeravtrykk");
    biometrics->answer(true);

    // The token the service issued is stored, and the enrolment screens close.
    ASSERT_TRUE(waitFor([&] { return ui->presentedChain().size() == 1; }));
    EXPECT_EQ(ui->presentedChain(), (std::vector<std::string>{"RootScreen"}));
    const auto token = storedToken();
    ASSERT_TRUE(token);
    const auto served = env->service().enrolledUser(kIdNumber);
    ASSERT_TRUE(served);
    EXPECT_EQ(served->fingerprintToken, *token);
    EXPECT_EQ(served->mobileNumber, kMobile);
    EXPECT_EQ(UserManager::sharedManager()->numberOfUsers(), 1u);
    EXPECT_EQ(FingerprintToken::choice(), true);
    // Touch ID was set up with the new PIN and proved with the token it gave.
    EXPECT_EQ(operations(*env),
              (std::vector<std::string>{"142 Login HolderPin", "148 activatefingerprint HolderPin",
                                        "142 Login FingerprintToken"}));
    snapshot("10-done");
}

namespace {

// A phone of the older system, whose rows are measured on template cells.
class EnrolmentOnOlderSystemTest : public EnrolmentTest {
  protected:
    DeviceProfile profile() const override {
        DeviceProfile phone = EnrolmentTest::profile();
        phone.systemVersion = "9.0";
        return phone;
    }
};

}  // namespace

TEST_F(EnrolmentOnOlderSystemTest, RowsAreMeasuredOnTemplateCellsAsTheLiveRowsWouldBe) {
    presentEnrolment();
    ASSERT_TRUE(ui->tap("Aktiver"));
    ASSERT_TRUE(waitForTop("QXPrivacyPolicyActivationVC"));
    auto terms = topAs<QXBaseActivationVC>();
    ASSERT_TRUE(terms && terms->tableView());
    EXPECT_EQ(terms->templateCells().size(), 2u);  // the header and the information row
    ui::TableView& table = *terms->tableView();
    for (int row = 0; row < table.numberOfRowsInSection(0); ++row) {
        auto* live = qobject_cast<QXTableViewCell*>(table.cellForRowAtIndexPath({0, row}));
        ASSERT_TRUE(live);
        EXPECT_EQ(table.rectForRowAtIndexPath({0, row}).height(),
                  static_cast<int>(live->rowHeightInTableView(table)))
            << "row " << row;
    }
}
