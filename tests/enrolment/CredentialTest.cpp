/*
 * Puts a phone through a whole enrolment before each test and gives the tests helpers for the
 * credential screens and the library behind them. Helpers that talk to the library pass a
 * recording screen as the delegate, wait for the requests to end and then read the replies or
 * error codes it kept. Helpers that act on the window go through `ui` and settle afterwards, so
 * the next step meets a window at rest. They build on the enrolment with kPin that SetUp
 * completes.
 */
#include "CredentialTest.h"

#include <QCoreApplication>
#include <filesystem>

#include "EnrolledDeviceTest.h"
#include "NavigationController.h"
#include "QXLabeledTextField.h"
#include "QXSRequest.h"
#include "RecordingURLLauncher.h"
#include "RecordingWebBackend.h"
#include "TextField.h"
#include "URLLauncher.h"
#include "View.h"
#include "catalogue/CredentialMessages.h"

namespace {

// The menu a credential screen is pushed from.
class MenuScreen : public ui::ViewController {
  public:
    std::string className() const override { return "MenuScreen"; }
    void loadView() override {
        auto* view = ui::make<QWidget>(nullptr);
        view->resize(375, 667);
        ui::setBackgroundColor(view, QColor(0xf2, 0xf2, 0xf2));
        setView(view);
    }
};

class EnrolmentStates : public QXSActivationListener {
  public:
    // Only the newest state is kept, so a wait on `last` can miss a state that is quickly followed
    // by another.
    void activationStateUpdated(std::int64_t state) override { last = state; }
    std::int64_t last = 0;
};

}  // namespace

void CredentialTest::SetUp() {
    EnrolmentTest::SetUp();
    // The information texts' pages are played by the test, not a web engine; the page
    // template they fill joins the resources.
    RecordingWebBackend::install();
    std::filesystem::copy_file(
        std::filesystem::path(VAZ_IMAGES_DIR) / ".." / "infopage-template.html",
        env->resourceFolder() / "infopage-template.html",
        std::filesystem::copy_options::skip_existing);
    launcher = std::make_shared<RecordingURLLauncher>();
    URLLauncher::setShared(launcher);
    auto states = std::make_shared<EnrolmentStates>();
    manager->activateWithPhoneNumber(kMobile, kIdNumber, 2, states);
    // The short code must have arrived before lastShortCode() is read for the second step.
    ASSERT_TRUE(waitFor([&] { return states->last == QXSActivationStateShortCodeReceived; }));
    manager->continueActivationWithShortcode(lastShortCode(), kPin, 2, states);
    ASSERT_TRUE(waitFor([&] { return states->last == QXSActivationStateActivated; }));
    // Lets the enrolment's own requests finish, so that a later drained() waits only for what the
    // test started.
    ASSERT_TRUE(drained());
}

void CredentialTest::TearDown() {
    // The base teardown runs while the recording backend and launcher are still installed, so
    // whatever it closes still meets them.
    EnrolmentTest::TearDown();
    RecordingWebBackend::uninstall();
    URLLauncher::setShared(nullptr);
}

void CredentialTest::push(const std::shared_ptr<ui::ViewController>& screen) {
    auto navigation = ui::NavigationController::withRoot(std::make_shared<MenuScreen>());
    root->presentViewController(navigation, false);
    settle();
    navigation->pushViewController(screen, true);
    settle();
}

void CredentialTest::presentModally(const std::shared_ptr<ui::ViewController>& screen) {
    root->presentViewController(ui::NavigationController::withRoot(screen), true);
    settle();
}

devserver::EnrolledUser CredentialTest::holder() {
    auto user = env->service().enrolledUser(kIdNumber);
    // The failure is not fatal: the caller goes on with a default-constructed holder.
    if (!user) ADD_FAILURE() << "the service knows no holder " << kIdNumber;
    return user.value_or(devserver::EnrolledUser{});
}

// Tells only that no request is left unfinished, not that the requests succeeded.
bool CredentialTest::drained() {
    return waitFor([] { return !QXSRequest::hasUnfinishedRequests(); });
}

std::int32_t CredentialTest::loginCode(const std::string& pin) {
    auto screen = std::make_shared<RecordingScreen>();
    manager->createLoginRequestWithDelegate(screen, pin);
    EXPECT_TRUE(waitFor([&] { return screen->finished > 0; }));
    // A recorded error code wins over a reply; with neither, as after a timeout, the result is -1.
    if (!screen->codes.empty()) return screen->codes.back();
    return screen->replies.empty() ? -1 : 0;
}

void CredentialTest::blockThePin() {
    // The wrong PIN must differ from kPin: "0000" is tried unless kPin is "0000" itself, then
    // "1111".
    for (int i = 0; i < 3; ++i) loginCode(std::string(kPin) == "0000" ? "1111" : "0000");
    ASSERT_GE(holder().pinTries, 3);
    // Even the right PIN now gets code 3, which shows the block.
    ASSERT_EQ(loginCode(kPin), 3);
}

std::string CredentialTest::lastLetterCode() const {
    const auto letters = env->service().sentLetters();
    return letters.empty() ? std::string() : letters.back().unblockCode;
}

void CredentialTest::registerQuestions(const std::string& pin) {
    auto screen = std::make_shared<RecordingScreen>();
    manager->createGenerateUBCRequestWithDelegate(screen);
    ASSERT_TRUE(drained());
    manager->createUnblockPinByUbcRequest(lastLetterCode(), pin, screen);
    ASSERT_TRUE(drained());
    // The token in this reply is what permits setting the answers, so the unblocking has to come
    // first.
    const auto* unblocked = screen->lastReply<VazaMid2UnblockPinByUbcRespMsg>();
    ASSERT_TRUE(unblocked) << screen->firstError();
    manager->createSetSecurityAnswersRequestWithQAToken(unblocked->qaToken.value_or(""), 11,
                                                        "Pusur", 13, "Bergen", screen);
    ASSERT_TRUE(drained());
    ASSERT_TRUE(screen->lastReply<VazaMid2SetSecurityAnswersRespMsg>()) << screen->firstError();
}

bool CredentialTest::typeInto(ui::TextField* field, const std::string& text) {
    // The tap gives the field the focus, since type() names no target.
    if (!field || !ui->tap(field)) return false;
    settle(0.1);
    const bool typed = ui->type(text);
    settle(0.1);
    return typed;
}

bool CredentialTest::typeInto(QXLabeledTextField* row, const std::string& text) {
    return row && typeInto(row->textField(), text);
}

std::string CredentialTest::waitForAlert() {
    if (!waitFor([&] { return ui->shownPopup().has_value(); })) return "";
    settle(0.3);
    // Read again after settling; an alert that has gone meanwhile also gives "".
    const auto popup = ui->shownPopup();
    return popup ? popup->message : "";
}

bool CredentialTest::answerAlert(const std::string& button) {
    const bool pressed = ui->pressPopupButton(button);
    settle();
    return pressed;
}
