#include <gtest/gtest.h>

#include <QLabel>
#include <QTextEdit>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Application.h"
#include "ApplicationDelegate.h"
#include "BarButtonItem.h"
#include "Button.h"
#include "CDUser.h"
#include "EnrolmentRules.h"
#include "EnrolmentTest.h"
#include "HeldReplies.h"
#include "HomeScreenAnimating.h"
#include "NavigationController.h"
#include "NavigationItem.h"
#include "QXActivationVCStage2.h"
#include "QXActivationViewController.h"
#include "QXInfoViewController.h"
#include "QXPlaceholderView.h"
#include "QXRozodeVazSkin.h"
#include "QXSActivationListener.h"
#include "QXSignRequest.h"
#include "RecordingURLLauncher.h"
#include "RecordingWebBackend.h"
#include "SandboxFolders.h"
#include "SettingsManager.h"
#include "URLLauncher.h"
#include "UserManager.h"
#include "View.h"

namespace {

using Lines = std::vector<std::string>;

struct CodeBuiltStates : QXSActivationListener {
    void activationStateUpdated(std::int64_t state) override { states.push_back(state); }
    std::vector<std::int64_t> states;
};

// The code-built enrolment presented over the root, on the recording web backend (the
// agreement line is a small page).
class CodeBuiltEnrolmentTest : public EnrolmentTest {
  protected:
    void SetUp() override {
        EnrolmentTest::SetUp();
        RecordingWebBackend::install();
        // The information page and the template it fills join the resources.
        for (const char* page : {"infopage-template.html", "infopage_activate.html"}) {
            std::filesystem::copy_file(std::filesystem::path(VAZ_IMAGES_DIR) / ".." / page,
                                       env->resourceFolder() / page,
                                       std::filesystem::copy_options::skip_existing);
        }
    }
    void TearDown() override {
        EnrolmentTest::TearDown();
        RecordingWebBackend::uninstall();
        URLLauncher::setShared(nullptr);
    }

    void present(const std::shared_ptr<ui::ViewController>& screen) {
        root->presentViewController(ui::NavigationController::withRoot(screen), true);
        settle();
    }
    // Types `text` into the field so named, as a person does after tapping it.
    void typeInto(const std::string& field, const std::string& text) {
        ASSERT_TRUE(ui->tap(field));
        settle(0.1);
        ASSERT_TRUE(ui->type(text));
        settle(0.1);
    }
    // The first stage shown and filled in: numbers typed, and the agreement ticked when asked.
    std::shared_ptr<QXActivationViewController> firstStage(const std::string& mobile,
                                                           const std::string& ssn, bool agree) {
        auto screen = QXActivationViewController::initWithSecureManager(manager);
        present(screen);
        if (!mobile.empty()) typeInto("field1Text", mobile);
        if (!ssn.empty()) typeInto("field2Text", ssn);
        if (agree) ui->tap("agreeButton");
        settle(0.1);
        return screen;
    }
    // Asks the service for a short code as the first stage does, without its screen.
    void askForShortCode() {
        auto listener = std::make_shared<CodeBuiltStates>();
        manager->activateWithPhoneNumber(kMobile, kIdNumber, 0, listener);
        ASSERT_TRUE(waitFor([&] { return manager->activationState() == 2; }));
    }
    // The second stage on its own, as the first stage pushes it.
    std::shared_ptr<QXActivationVCStage2> secondStage() {
        auto skin = std::make_shared<QXRozodeVazSkin>();
        skin->loadDazodozSkin();
        skin->skinLoaded();
        auto screen = QXActivationVCStage2::initWithSecureManager(manager, 0, skin);
        present(screen);
        return screen;
    }
    // OK takes its touch-down; the screen reacts at once.
    void pressOK() { ASSERT_TRUE(ui->tap("Aktivér")); }
    void answerAlert() {
        ASSERT_TRUE(ui->pressPopupButton("OK"));
        settle();
    }
    std::string alertText() const {
        const auto shown = ui->shownPopup();
        return shown ? shown->title + "|" + shown->message : std::string();
    }
};

// A phone that sends texts itself.
class CodeBuiltEnrolmentByTextTest : public CodeBuiltEnrolmentTest {
  protected:
    DeviceProfile profile() const override { return UiHarness::phone(); }
};

// A pad, on which the enrolment may be presented over the shell.
class CodeBuiltEnrolmentOnPadTest : public CodeBuiltEnrolmentTest {
  protected:
    DeviceProfile profile() const override { return UiHarness::pad(); }
};

// Stands for the shell: counts the requests for the home screen.
class CodeBuiltHomeSpy : public ui::ApplicationDelegate, public HomeScreenAnimating {
  public:
    void animateToHomeScreen(ui::Transition transition) override {
        ++requests;
        last = transition;
    }
    int requests = 0;
    ui::Transition last = ui::Transition::None;
};

bool fieldOn(const QXLabeledTextField* field) {
    return field && field->textField()->isEnabled();
}

}  // namespace

// The whole road on a device that does not send texts: a black placeholder while the skin
// loads, the first stage sends the numbers, the second stage takes the code and the new
// PIN, and the enrolment closes once the service has enrolled the device.
TEST_F(CodeBuiltEnrolmentTest, TheTwoStagesEnrolTheDeviceAndTheScreensClose) {
    auto screen = QXActivationViewController::initWithSecureManager(manager);
    root->presentViewController(ui::NavigationController::withRoot(screen), false);
    ui->settle();
    // The built-in skin is ready at once: the content lies under the placeholder, which
    // then fades away.
    ASSERT_TRUE(screen->placeholderView());
    ASSERT_TRUE(screen->btOK());
    settle(QXActivationViewController::kPlaceholderFadeSeconds + 0.1);
    EXPECT_FALSE(screen->placeholderView()) << "the placeholder is gone once it has faded";
    ASSERT_TRUE(screen->btOK());
    EXPECT_EQ(screen->headerLabel()->text(), QStringLiteral("Aktivering del 1 av 2"));
    EXPECT_EQ(screen->field1()->label()->text(), QStringLiteral("Mobilnummer"));
    EXPECT_EQ(screen->field2()->label()->text(), QStringLiteral("Fødselsnummer"));
    EXPECT_EQ(QXActivationViewController::loadMerchantId(), 0);
    EXPECT_EQ(QXActivationViewController::loadSkinId(), 0);

    typeInto("field1Text", kMobile);
    typeInto("field2Text", kIdNumber);
    ASSERT_TRUE(ui->tap("agreeButton"));
    EXPECT_TRUE(screen->agreeChecked());
    snapshot("code-built-stage-1");
    {
        HeldReplies replies(*env);
        pressOK();
        EXPECT_FALSE(fieldOn(screen->field1()));
        EXPECT_FALSE(screen->btOK()->isEnabled());
        EXPECT_TRUE(screen->indicator()->isAnimating());
    }

    ASSERT_TRUE(waitForTop("QXActivationVCStage2"));
    auto stage2 = topAs<QXActivationVCStage2>();
    ASSERT_TRUE(stage2 && stage2->codeField());
    EXPECT_EQ(stage2->headerLabel()->text(), QStringLiteral("Aktivering del 2 av 2"));
    EXPECT_EQ(stage2->field2()->label()->text(), QStringLiteral("Bekreft PIN-kode"));
    EXPECT_TRUE(stage2->controlsGlobalRotation());
    ASSERT_EQ(env->service().sentSms().size(), 1u);
    EXPECT_EQ(env->service().sentSms().back().mobileNumber, kMobile);

    typeInto("codeFieldText", lastShortCode());
    typeInto("field1Text", kPin);
    typeInto("field2Text", kPin);
    snapshot("code-built-stage-2");
    // Enter in the window presses OK, as a tap would.
    ui->pressKey(Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return ui->presentedChain().size() == 1; }));
    EXPECT_TRUE(manager->activated());
    EXPECT_EQ(UserManager::sharedManager()->numberOfUsers(), 1u);
    EXPECT_EQ(env->service().enrolledUser(kIdNumber)->pin, kPin);
}

// The first stage's checks, first failure first, each with its text and nothing sent.
TEST_F(CodeBuiltEnrolmentTest, TheFirstStageRefusesEachMissingOrWrongInputWithItsText) {
    const struct {
        const char* mobile;
        const char* ssn;
        bool agree;
        const char* alert;
    } cases[] = {
        {"9123", kIdNumber, true, "Skriv inn et gyldig telefonnummer"},
        {"", kIdNumber, true, "Skriv inn et gyldig telefonnummer"},
        {kMobile, "", true, "Skriv inn ditt fødselsnummer"},
        {kMobile, "1505701007", true, "Ugyldig fødselnummer"},
        {kMobile, kIdNumber, false, "Avtalevilkårene må aksepteres for å kunne aktivere"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.alert);
        auto screen = firstStage(c.mobile, c.ssn, c.agree);
        pressOK();
        EXPECT_EQ(alertText(), std::string("|") + c.alert);
        answerAlert();
        EXPECT_TRUE(screen->btOK()->isEnabled());
        root->dismissViewController(false);
        settle();
    }
    EXPECT_TRUE(env->service().sentSms().empty());
}

// A ninth digit of the mobile number is refused; the eleventh of the identity number is
// put in by the screen, which then lets the keyboard go.
TEST_F(CodeBuiltEnrolmentTest, TheFirstStageLimitsTheNumbersAsTheyAreTyped) {
    auto screen = firstStage("912345678", "", false);
    EXPECT_EQ(screen->field1()->textField()->textValue(), kMobile);
    typeInto("field2Text", "1505701007");
    EXPECT_EQ(ui->firstResponder(), "field2Text");
    ASSERT_TRUE(ui->type("7"));
    settle(0.1);
    EXPECT_EQ(screen->field2()->textField()->textValue(), kIdNumber);
    EXPECT_NE(ui->firstResponder(), "field2Text");
}

// The change of number asks for no agreement, checks the mobile number only when one is
// typed, always the identity number, and opens the self-service pages with both.
TEST_F(CodeBuiltEnrolmentTest, TheChangeOfNumberNeedsOnlyAValidIdentityNumber) {
    auto screen = firstStage("", "1505701007", false);
    ASSERT_TRUE(ui->tap("Endre mobilnummer"));
    EXPECT_EQ(alertText(), "|Ugyldig fødselnummer");
    answerAlert();
    root->dismissViewController(false);
    settle();

    screen = firstStage("123", kIdNumber, false);
    ASSERT_TRUE(ui->tap("Endre mobilnummer"));
    EXPECT_EQ(alertText(), "|Skriv inn et gyldig telefonnummer");
    answerAlert();
    root->dismissViewController(false);
    settle();

    screen = firstStage("", kIdNumber, false);
    ASSERT_TRUE(ui->tap("Endre mobilnummer"));
    ASSERT_TRUE(waitForTop("SelfServiceVC"));
    EXPECT_EQ(screen->ssn(), kIdNumber);
    EXPECT_EQ(screen->navigationItem().backBarButtonItem()->title(), "Avbryt");
}

// The agreement link opens the customer agreement's page on the maker's site in the
// information screen, under the merchant's skin, and the page's back button returns to the
// form as it was; a link to another page leaves for the system, after which the line no
// longer asks the screen.
TEST_F(CodeBuiltEnrolmentTest, TheAgreementLinkOpensTheAgreementAndOtherLinksLeave) {
    auto launcher = std::make_shared<RecordingURLLauncher>();
    URLLauncher::setShared(launcher);
    auto screen = firstStage(kMobile, "", true);
    ASSERT_TRUE(screen->wvAgreement());
    ASSERT_FALSE(RecordingWebBackend::created().empty());
    RecordingWebBackend* line = RecordingWebBackend::created().back();
    ASSERT_EQ(line->loads().size(), 1u);
    EXPECT_NE(line->loads()[0].html.find("kundeavtale"), std::string::npos);
    EXPECT_TRUE(line->redirect("about:blank")) << "the line's own loads stay in it";

    EXPECT_FALSE(line->tapLink(QXActivationViewController::kAgreementLink));
    settle();
    ASSERT_EQ(ui->presentedChain().back(), "QXInfoViewController");
    auto info = std::dynamic_pointer_cast<QXInfoViewController>(
        screen->navigationController()->presentedViewController());
    ASSERT_TRUE(info);
    EXPECT_EQ(info->contentURL(),
              "https://www." + QXSignRequest::serviceDomain() + "/mobil/terms/");
    EXPECT_EQ(info->skin(), screen->skin());
    auto* page = dynamic_cast<RecordingWebBackend*>(info->webView()->backend());
    ASSERT_TRUE(page && !page->loads().empty());
    EXPECT_EQ(page->loads().back().url, info->contentURL());
    EXPECT_TRUE(launcher->opened.empty());
    snapshot("code-built-agreement-page");
    ASSERT_TRUE(ui->tap("Tilbake"));
    settle();
    EXPECT_EQ(ui->presentedChain().size(), 2u);
    EXPECT_EQ(screen->field1()->textField()->text(), QString::fromUtf8(kMobile));
    EXPECT_TRUE(screen->agreeChecked());

    EXPECT_FALSE(line->tapLink("https://www.dazodoz.no/kundeservice"));
    EXPECT_EQ(launcher->opened, Lines{"https://www.dazodoz.no/kundeservice"});
    EXPECT_TRUE(line->tapLink(QXActivationViewController::kAgreementLink));

    // Unticked and ticked again.
    ASSERT_TRUE(ui->tap("agreeButton"));
    EXPECT_FALSE(screen->agreeChecked());
    ASSERT_TRUE(ui->tap("agreeButton"));
    EXPECT_TRUE(screen->agreeChecked());
}

// "Info" on either stage closes the keyboard and, a moment later, flips in the enrolment's
// information page under the merchant's skin with the version filled in; two quick presses
// open it once, and its back button returns to the stage.
TEST_F(CodeBuiltEnrolmentTest, InfoOnEitherStageShowsTheEnrolmentInformation) {
    auto first = firstStage("", "", false);
    auto second = QXActivationVCStage2::initWithSecureManager(manager, 0, first->skin());
    for (const std::shared_ptr<QXActivationViewController>& stage :
         {std::static_pointer_cast<QXActivationViewController>(first),
          std::static_pointer_cast<QXActivationViewController>(second)}) {
        SCOPED_TRACE(stage->className());
        if (stage == second) {
            first->navigationController()->pushViewController(second, false);
            settle();
        }
        ASSERT_EQ(topName(), stage->className());
        // The second stage asks for no PIN here (none may be set before a code is asked
        // for); its code field takes the keyboard.
        ASSERT_TRUE(ui->tap(stage == first ? "field1Text" : "codeFieldText"));
        settle(0.1);
        ASSERT_FALSE(ui->firstResponder().empty());
        snapshot("code-built-" + stage->className() + "-with-info");
        ASSERT_TRUE(ui->tap("Info"));
        ASSERT_TRUE(ui->tap("Info"));
        EXPECT_TRUE(ui->firstResponder().empty()) << "the keyboard closes at once";
        EXPECT_EQ(ui->presentedChain().size(), 2u) << "the page follows a moment later";
        settle(QXActivationViewController::kInfoDelaySeconds + 1);
        ASSERT_EQ(ui->presentedChain().size(), 3u);
        auto info = std::dynamic_pointer_cast<QXInfoViewController>(
            stage->navigationController()->presentedViewController());
        ASSERT_TRUE(info && info->content());
        EXPECT_EQ(info->modalTransitionStyle(), ui::ModalTransitionStyle::FlipHorizontal);
        EXPECT_EQ(info->skin(), stage->skin());
        EXPECT_NE(info->content()->find("Aktivering av mobil ID"), std::string::npos);
        EXPECT_EQ(info->content()->find("$VERSION$"), std::string::npos);
        EXPECT_NE(info->content()->find("Versjon: "), std::string::npos);
        snapshot("code-built-" + stage->className() + "-info-page");
        ASSERT_TRUE(ui->tap("Tilbake"));
        settle();
        EXPECT_EQ(ui->presentedChain().size(), 2u);
        EXPECT_EQ(topName(), stage->className());
    }
}

// A phone that sends texts tells the person a text is on its way and stays there: the
// person goes on from the text.
TEST_F(CodeBuiltEnrolmentByTextTest, APhoneThatSendsTextsShowsTheTextIsOnItsWay) {
    auto screen = firstStage(kMobile, kIdNumber, true);
    pressOK();
    ASSERT_TRUE(waitFor([&] { return ui->presentedChain().size() == 3; }));
    settle();
    EXPECT_EQ(ui->presentedChain().back(), "ActivationSmsInfoScreen");
    auto* text = qobject_cast<QTextEdit*>(ui->find("smsInfoText"));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->toPlainText(), QStringLiteral("Du vil nå få tilsendt en tekstmelding. Åpne "
                                                  "meldingen og følg instruksjonene."));
    EXPECT_EQ(env->service().sentSms().size(), 1u);
    snapshot("code-built-sms-sent");
}

// The second stage's checks in their order: the PIN ones first, even with a bad code; the
// code is exactly four hexadecimal characters. Nothing is sent.
TEST_F(CodeBuiltEnrolmentTest, TheSecondStageChecksThePinsBeforeTheCode) {
    ASSERT_NO_FATAL_FAILURE(askForShortCode());
    ASSERT_TRUE(manager->canSetPin());
    auto stage2 = secondStage();
    const struct {
        const char* code;
        const char* pin1;
        const char* pin2;
        const char* alert;
    } cases[] = {
        {"AB12", "123", "123", "PIN-koden må bestå av fire siffer"},
        {"Z", "1234", "5678", "Pinkodene er ikke like"},
        {"AB1", "2580", "2580", QXActivationViewController::kCodeAlert},
        {"GHIJ", "2580", "2580", QXActivationViewController::kCodeAlert},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.alert);
        stage2->codeField()->textField()->setTextValue(c.code);
        stage2->field1()->textField()->setTextValue(c.pin1);
        stage2->field2()->textField()->setTextValue(c.pin2);
        pressOK();
        EXPECT_EQ(alertText(), std::string("|") + c.alert);
        answerAlert();
        EXPECT_TRUE(stage2->btOK()->isEnabled());
    }
    EXPECT_EQ(manager->activationState(), 2);
    EXPECT_FALSE(manager->activated());
}

// Typing: a fifth character is refused in each field, a letter in the PIN fields.
TEST_F(CodeBuiltEnrolmentTest, TheSecondStageLimitsWhatIsTyped) {
    ASSERT_NO_FATAL_FAILURE(askForShortCode());
    auto stage2 = secondStage();
    typeInto("codeFieldText", "ab12c");
    EXPECT_EQ(stage2->codeField()->textField()->textValue(), "ab12");
    typeInto("field1Text", "12a345");
    EXPECT_EQ(stage2->field1()->textField()->textValue(), "1234");
    typeInto("field2Text", "98765");
    EXPECT_EQ(stage2->field2()->textField()->textValue(), "9876");
}

// A wrong code: the service's text under "Aktiveringsfeil", the PIN fields and OK back on,
// the code kept; the right code in lower case then enrols, and the screen leaves.
TEST_F(CodeBuiltEnrolmentTest, AWrongCodeCanBeCorrectedAndTheRightOneEnrolsAndLeaves) {
    ASSERT_NO_FATAL_FAILURE(askForShortCode());
    auto stage2 = secondStage();
    const std::string code = lastShortCode();
    const std::string wrong = code == "AAAA" ? "BBBB" : "AAAA";
    typeInto("codeFieldText", wrong);
    typeInto("field1Text", kPin);
    typeInto("field2Text", kPin);
    pressOK();
    ASSERT_TRUE(waitFor([&] { return ui->shownPopup().has_value(); }));
    EXPECT_EQ(ui->shownPopup()->title, "Aktiveringsfeil");
    EXPECT_EQ(ui->shownPopup()->message, manager->lastErrorMessage());
    EXPECT_FALSE(manager->lastErrorMessage().empty());
    answerAlert();
    EXPECT_TRUE(fieldOn(stage2->field1()));
    EXPECT_TRUE(fieldOn(stage2->field2()));
    EXPECT_TRUE(stage2->btOK()->isEnabled());
    EXPECT_FALSE(stage2->indicator()->isAnimating());
    EXPECT_EQ(stage2->codeField()->textField()->textValue(), wrong);

    std::string lower = code;
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    stage2->codeField()->textField()->setTextValue(lower);
    pressOK();
    ASSERT_TRUE(waitFor([&] { return ui->presentedChain().size() == 1; }));
    EXPECT_EQ(stage2->shortCode(), lower);
    EXPECT_TRUE(manager->activated());
    EXPECT_EQ(env->service().enrolledUser(kIdNumber)->pin, kPin);
}

// A holder who keeps their PIN: the note replaces the PIN fields, the PIN checks are
// skipped, an empty PIN is sent and the service keeps the PIN it had. Presented as a
// modal, the screen dismisses itself.
TEST_F(CodeBuiltEnrolmentTest, AKeptPinIsNotAskedForAndTheEnrolmentKeepsIt) {
    // The holder first enrols elsewhere with kPin; then this phone, without users.
    ASSERT_NO_FATAL_FAILURE(askForShortCode());
    auto listener = std::make_shared<CodeBuiltStates>();
    manager->continueActivationWithShortcode(lastShortCode(), kPin, 0, listener);
    ASSERT_TRUE(waitFor([&] { return manager->activationState() == 7; }));
    std::ofstream(env->resourceFolder() / devserver::EnrolmentRules::kPinHoldersFile)
        << kIdNumber << "\n";
    env->service().setEnrolmentRulesFolder(env->resourceFolder());
    ASSERT_TRUE(UserManager::sharedManager()->deleteAll());
    manager = std::make_shared<QXSDazodozSecureManager>(
        Environment(TestServiceEnvironment::kEnvironment));
    SettingsManager::sharedSettings().setSecureManager(manager);
    ASSERT_NO_FATAL_FAILURE(askForShortCode());
    ASSERT_FALSE(manager->canSetPin());

    auto skin = std::make_shared<QXRozodeVazSkin>();
    skin->loadDazodozSkin();
    skin->skinLoaded();
    auto stage2 = QXActivationVCStage2::initWithSecureManager(manager, 0, skin);
    stage2->setPresentedAsModal(true);
    present(stage2);
    ASSERT_TRUE(stage2->reuseLabel());
    EXPECT_EQ(stage2->reuseLabel()->text(),
              QStringLiteral("Du har tidligere satt PIN-kode. Denne må benyttes."));
    EXPECT_EQ(stage2->reuseLabel()->height(), 60);
    EXPECT_FALSE(stage2->field1()->isVisible());
    EXPECT_FALSE(fieldOn(stage2->field1()));
    EXPECT_EQ(stage2->field1()->textField()->placeholderText(), QStringLiteral("Gjenbrukes"));
    snapshot("code-built-stage-2-kept-pin");

    typeInto("codeFieldText", lastShortCode());
    pressOK();
    ASSERT_TRUE(waitFor([&] { return ui->presentedChain().size() == 1; }));
    EXPECT_TRUE(manager->activated());
    EXPECT_EQ(env->service().enrolledUser(kIdNumber)->pin, kPin);
}

// The screen's own second-stage mode with a code from a link: the PIN twice, then the
// enrolment; the merchant and skin come from the skin id file.
TEST_F(CodeBuiltEnrolmentTest, TheSecondStageModeWithACodeFromALinkAsksOnlyForThePin) {
    ASSERT_NO_FATAL_FAILURE(askForShortCode());
    QXActivationViewController::persistMerchantId(0, 0);
    auto screen = QXActivationViewController::initWithSecureManager(manager, lastShortCode());
    present(screen);
    settle(QXActivationViewController::kPlaceholderFadeSeconds);
    ASSERT_TRUE(screen->stage2());
    EXPECT_FALSE(screen->codeField());
    EXPECT_EQ(screen->field2()->label()->text(), QStringLiteral("Bekreft PIN"));
    typeInto("field1Text", kPin);
    typeInto("field2Text", kPin);
    pressOK();
    ASSERT_TRUE(waitFor([&] { return ui->presentedChain().size() == 1; }));
    EXPECT_TRUE(manager->activated());
}

// The skin id file: written by the first stage's initialisers, read field by field; a
// missing file or field reads 0.
TEST_F(CodeBuiltEnrolmentTest, TheSkinIdFileKeepsMerchantAndSkin) {
    std::filesystem::remove(SandboxFolders::documents() / QXActivationViewController::kSkinIdFile);
    EXPECT_EQ(QXActivationViewController::loadMerchantId(), 0);
    EXPECT_EQ(QXActivationViewController::loadSkinId(), 0);
    QXActivationViewController::persistMerchantId(12, 3);
    EXPECT_EQ(QXActivationViewController::loadMerchantId(), 12);
    EXPECT_EQ(QXActivationViewController::loadSkinId(), 3);
    std::ofstream(SandboxFolders::documents() / QXActivationViewController::kSkinIdFile) << "7";
    EXPECT_EQ(QXActivationViewController::loadMerchantId(), 7);
    EXPECT_EQ(QXActivationViewController::loadSkinId(), 0);
    auto screen = QXActivationViewController::initWithSecureManager(manager);
    EXPECT_EQ(QXActivationViewController::loadSkinId(), 0);
    EXPECT_EQ(QXActivationViewController::loadMerchantId(), 0);
}

// Adding a user in multi-user mode: once enrolled, no user is current any longer and the
// shell is asked for the home screen, flipping from the left.
TEST_F(CodeBuiltEnrolmentTest, InMultiUserModeTheSecondStageLeavesForTheHomeScreen) {
    auto spy = std::make_shared<CodeBuiltHomeSpy>();
    ui->application().launch(spy, std::nullopt);
    ASSERT_NO_FATAL_FAILURE(askForShortCode());
    UserManager::sharedManager()->setCurrentUser(std::make_shared<CDUser>());
    auto skin = std::make_shared<QXRozodeVazSkin>();
    skin->loadDazodozSkin();
    skin->skinLoaded();
    auto stage2 = QXActivationVCStage2::initWithSecureManager(manager, 0, skin);
    stage2->setMultiUserMode(true);
    present(stage2);
    typeInto("codeFieldText", lastShortCode());
    typeInto("field1Text", kPin);
    typeInto("field2Text", kPin);
    pressOK();
    ASSERT_TRUE(waitFor([&] { return spy->requests == 1; }));
    EXPECT_EQ(spy->last, ui::Transition::FlipFromLeft);
    EXPECT_FALSE(UserManager::sharedManager()->currentUser());
    EXPECT_TRUE(manager->activated());
}

// On the pad a presented first stage has its own way out, and a taller header with wider
// margins.
TEST_F(CodeBuiltEnrolmentOnPadTest, APresentedFirstStageOnThePadCanBeCancelled) {
    auto screen = QXActivationViewController::initWithSecureManager(manager);
    screen->setPresentedAsModal(true);
    present(screen);
    settle(QXActivationViewController::kPlaceholderFadeSeconds);
    ASSERT_TRUE(screen->btOK());
    EXPECT_EQ(screen->headerLabel()->geometry().left(), 30);
    EXPECT_EQ(screen->field1()->parentWidget()->geometry().left(), 29);
    EXPECT_NE(screen->infoView()->toPlainText().indexOf(QStringLiteral("aktivering del 2")), -1);
    snapshot("code-built-stage-1-pad");
    ASSERT_TRUE(ui->tap("Avbryt"));
    ASSERT_TRUE(waitFor([&] { return ui->presentedChain().size() == 1; }));
    EXPECT_FALSE(manager->activated());
}
