// The approval screen's roads in the application against the simulated service: opened as
// the application opens it, approved in the window, and recorded by the service.

#include <QLabel>
#include <QTextEdit>

#include "CVC.h"
#include "CommonUtil.h"
#include "IdentificationAppToAppVC.h"
#include "JsonOwner.h"
#include "LoginVC.h"
#include "MerchantApi.h"
#include "NavigationController.h"
#include "QXCryptoUtil.h"
#include "QXEnterPINActivationVC.h"
#include "QXLabeledText.h"
#include "QXLabeledTextField.h"
#include "QXSDaruIdentityRequest.h"
#include "QXSRequest.h"
#include "QXSignAndPayView.h"
#include "QXSignRequest.h"
#include "QXSignRequestVC.h"
#include "ResourceNames.h"
#include "SettingsManager.h"
#include "SignRequestTest.h"
#include "Storyboard.h"
#include "UserDefaults.h"
#include "ViewController.h"

namespace {

using devserver::PlacedSignRequest;
using devserver::SignRequestOrder;

class SignRequestRoad : public SignRequestTest {
  protected:
    // The one request the merchant placed, as the service keeps it now.
    PlacedSignRequest placed() {
        const auto all = identification().placedRequests();
        EXPECT_EQ(all.size(), 1u);
        return all.empty() ? PlacedSignRequest{} : all.front();
    }
    bool waitForState(PlacedSignRequest::State state) {
        return waitFor([&] { return placed().state == state; });
    }
    std::string formText(QXLabeledText* row) { return row->text()->text().toStdString(); }
    // A shop's payment of `amount` øre (125,50 kr), placed through the merchant API as
    // `devserver --place payment` places it, and its link opened in a new window.
    void placeMerchantPaymentAndOpenItsLink(const std::string& amount = "12550") {
        devserver::MerchantApi merchant(identification(), "hemmelig");
        devserver::RecordedRequest post;
        post.method = "POST";
        post.host = kWebHost;
        post.path = devserver::MerchantApi::kPath;
        post.headers.emplace("Authorization", "Bearer hemmelig");
        const std::string fields = "type=payment&amount=" + amount;
        post.body = Bytes(fields.begin(), fields.end());
        const devserver::Reply placedReply = merchant.handle(post);
        ASSERT_EQ(placedReply.status, 200);
        const Json answer =
            parseJson(std::string(placedReply.body.begin(), placedReply.body.end()));
        ASSERT_TRUE(answer);
        const cJSON* payload = cJSON_GetObjectItemCaseSensitive(answer.get(), "request");
        ASSERT_TRUE(cJSON_IsString(payload));

        newWindow(false);
        launch(std::string("ridizavodurirav://sign?request=") + payload->valuestring);
    }
    // The text of a message view's text box.
    std::string messageText(const std::string& name) {
        auto* box = qobject_cast<QTextEdit*>(harness->find(name));
        return box ? box->toPlainText().toStdString() : "(no " + name + ")";
    }
};

}  // namespace

TEST_F(SignRequestRoad, AnotherAppsPaymentOnANewPhoneIsApprovedAfterEnrolmentWithTheTypedCardCode) {
    SignRequestOrder order;
    order.type = 3;
    order.text = "Betal 123,45 kr til Butikken";
    order.amount = 12345;
    const auto values = identification().placeAppRequest(kWebHost, order);
    launch(appToAppLink(values, order.returnAddress, "https://butikken.example/avbrutt"));
    ASSERT_TRUE(waitFor([&] { return approval() != nullptr; })) << testing::PrintToString(chain());
    EXPECT_EQ(approval()->initType(), QXSignRequestVC::InitType::Request);

    // Enrolled from the screens over it, the approval screen takes them away and loads.
    ASSERT_NO_FATAL_FAILURE(walkEnrolment());
    ASSERT_TRUE(waitForForm()) << testing::PrintToString(chain());
    const auto screen = approval();
    EXPECT_EQ(screen->signRequestType(), 3);
    EXPECT_EQ(screen->requestSource(), QXSignRequestVC::RequestSource::AppToApp);
    QXSignAndPayView* form = screen->spView();
    EXPECT_EQ(form->descriptionTextView()->toPlainText().toStdString(), order.text);
    EXPECT_EQ(formText(form->labelAmount()), "NOK 123,45");
    snapshot("app-to-app-load-and-pay");

    typeInto("cvcTextField", "123");
    typeInto("pinTextField", kPin);
    ASSERT_TRUE(harness->tap("Betal"));
    ASSERT_TRUE(waitForState(PlacedSignRequest::State::Approved));
    const PlacedSignRequest kept = placed();
    EXPECT_EQ(kept.approvedBy, kIdNumber);
    EXPECT_EQ(kept.approvedAmount, 12345);
    EXPECT_EQ(kept.cvc2, "123");
    EXPECT_TRUE(kept.encryptedCvc.empty());
    // The calling app gets the answer on the return address the service holds.
    ASSERT_TRUE(waitFor([&] { return !launcher->opened.empty(); }));
    EXPECT_EQ(launcher->opened.back().rfind(order.returnAddress + "?signresponse=", 0), 0u)
        << launcher->opened.back();
    // The typed codes are gone from the form.
    EXPECT_EQ(form->pinField()->textField()->textValue(), "");
    EXPECT_EQ(form->cvcField()->textField()->textValue(), "");
    // The window says the payment went and that the application may be closed.
    ASSERT_TRUE(waitFor([&] {
        const auto names = chain();
        return !names.empty() && names.back() == "SignRequestMessageVC";
    })) << testing::PrintToString(chain());
    settle();
    EXPECT_TRUE(harness->find("Dazodoz betaling"));
    EXPECT_EQ(messageText("messageText"), "Betalingsforespørsel er sendt.");

    // The screen under the approval was only the black start: its close leads home.
    ASSERT_TRUE(harness->tap("Lukk"));
    EXPECT_TRUE(waitFor([&] { return chain() == std::vector<std::string>{"HomeVC"}; }))
        << testing::PrintToString(chain());
}

// On a new phone the approval stands over the black start with the enrolment over it; once
// enrolled, its bar's "Tilbake" cancels the payment, and the cancel's "Lukk" leads home.
TEST_F(SignRequestRoad, AWebPaymentOnANewPhoneCanBeCancelledAndLeftForHome) {
    SignRequestOrder order;
    order.type = 1;
    order.amount = 4990;
    launch("ridizavodurirav://sign?request=" + identification().placeWebRequest(kWebHost, order));
    ASSERT_TRUE(waitFor([&] { return approval() != nullptr; })) << testing::PrintToString(chain());
    ASSERT_NO_FATAL_FAILURE(walkEnrolment());
    ASSERT_TRUE(waitForForm()) << testing::PrintToString(chain());
    ASSERT_TRUE(harness->tap("Tilbake"));
    ASSERT_TRUE(waitForState(PlacedSignRequest::State::Cancelled))
        << "waited for the service to record the cancel";
    ASSERT_TRUE(waitFor([&] {
        const auto names = chain();
        return !names.empty() && names.back() == "SignRequestMessageVC";
    })) << testing::PrintToString(chain());
    settle();
    EXPECT_EQ(launcher->opened, std::vector<std::string>{order.completeUrl + "?status=cancelled"});
    EXPECT_EQ(messageText("messageText"), "Betaling avbrutt");
    harness->pressKey(Qt::Key_Escape);
    EXPECT_TRUE(waitFor([&] { return chain() == std::vector<std::string>{"HomeVC"}; }))
        << testing::PrintToString(chain());
}

// Anyone can make up another app's link: the service refuses its values with an error
// page for the caller, which opens nothing by itself; the phone goes on to its enrolment
// instead of a spinner, and lets go of the request.
TEST_F(SignRequestRoad, AMadeUpAppLinkOnANewPhoneOpensNothingAndGoesOn) {
    auto values = identification().placeAppRequest(kWebHost, SignRequestOrder{});
    values.pse = "x";
    launch(appToAppLink(values, "https://butikken.example/app-svar",
                        "https://butikken.example/avbrutt"));
    ASSERT_TRUE(waitFor([&] { return chain().size() > 1; }))
        << "waited for a screen over the black start: " << testing::PrintToString(chain());
    settle();
    EXPECT_FALSE(delegate->signRequest());
    EXPECT_FALSE(delegate->indicator() && delegate->indicator()->isAnimating());
    EXPECT_TRUE(launcher->opened.empty()) << testing::PrintToString(launcher->opened);
    snapshot("made-up-link");
}

// A shop's web payment, placed through the merchant API as `devserver --place payment` places
// it, on a phone already enrolled: the link opens the form with the amount and "Betal", and
// the PIN approves the payment with the service.
TEST_F(SignRequestRoad, AMerchantsWebPaymentIsApprovedOnAnEnrolledPhone) {
    launch(std::nullopt);
    ASSERT_NO_FATAL_FAILURE(walkEnrolment());
    settle();

    ASSERT_NO_FATAL_FAILURE(placeMerchantPaymentAndOpenItsLink());
    ASSERT_TRUE(waitForForm()) << testing::PrintToString(chain());
    const auto screen = approval();
    EXPECT_EQ(screen->signRequestType(), 1);
    QXSignAndPayView* form = screen->spView();
    EXPECT_EQ(formText(form->labelAmount()), "NOK 125,50");
    EXPECT_EQ(form->descriptionTextView()->toPlainText().toStdString(),
              "Betal 125,50 kr til Butikken");
    EXPECT_TRUE(harness->find("Betal"));
    snapshot("web-payment-enrolled");

    typeInto("pinTextField", kPin);
    ASSERT_TRUE(harness->tap("Betal"));
    ASSERT_TRUE(waitForState(PlacedSignRequest::State::Approved))
        << "waited for the service to record the payment";
    EXPECT_EQ(placed().approvedBy, kIdNumber);
    EXPECT_EQ(placed().approvedAmount, 12550);
    ASSERT_TRUE(waitFor([&] { return !launcher->opened.empty(); }));
    EXPECT_EQ(launcher->opened.back(), SignRequestOrder{}.completeUrl);
}

// The amount a person approves shows whole, its currency with it, however many digits it has.
TEST_F(SignRequestRoad, AWebPaymentShowsALargeAmountWhole) {
    launch(std::nullopt);
    ASSERT_NO_FATAL_FAILURE(walkEnrolment());
    settle();
    ASSERT_NO_FATAL_FAILURE(placeMerchantPaymentAndOpenItsLink("10000000"));
    ASSERT_TRUE(waitForForm()) << testing::PrintToString(chain());
    settle();
    QXLabeledText* row = approval()->spView()->labelAmount();
    ASSERT_EQ(formText(row), "NOK 100000,00");
    const QLabel* value = row->text();
    EXPECT_GE(value->contentsRect().width(),
              value->fontMetrics().horizontalAdvance(value->text()))
        << "the amount is cut";
    EXPECT_LE(value->geometry().right(), row->width());
    EXPECT_GE(value->x(), 0);
    snapshot("web-payment-large-amount");
}

TEST_F(SignRequestRoad, AWebPaymentResumesAfterTheSmsRoundTripWithItsKey) {
    SignRequestOrder order;
    order.type = 1;
    order.text = "Betal 49,90 kr til Butikken";
    order.basketDescription = "1 x Kaffe";
    order.amount = 4990;
    launch("ridizavodurirav://sign?request=" + identification().placeWebRequest(kWebHost, order));
    ASSERT_TRUE(waitFor([&] { return approval() != nullptr; })) << testing::PrintToString(chain());
    ASSERT_NO_FATAL_FAILURE(walkEnrolment());
    ASSERT_TRUE(waitForForm());
    EXPECT_EQ(approval()->spView()->descriptionTextView()->toPlainText().toStdString(),
              "1 x Kaffe\nBetal 49,90 kr til Butikken");

    // The service wants a new SMS session: the request is parked and the person told.
    identification().requireNewSmsSession(kIdNumber);
    typeInto("pinTextField", kPin);
    ASSERT_TRUE(harness->tap("Betal"));
    ASSERT_TRUE(waitFor([&] {
        const auto names = chain();
        return !names.empty() && names.back() == "SignRequestMessageVC";
    })) << testing::PrintToString(chain());
    settle();
    EXPECT_TRUE(harness->find("Bekreft identitet"));
    snapshot("sms-notice");
    EXPECT_EQ(placed().state, PlacedSignRequest::State::Pending);
    const auto texts = env->service().sentSms();
    ASSERT_FALSE(texts.empty());
    const std::string text = texts.back().text;
    const auto at = text.find(devserver::IdentificationService::kSessionConfirmLink);
    ASSERT_NE(at, std::string::npos) << text;
    const std::string link = text.substr(at);

    // The link in the text starts the application again: the parked request opens with
    // its key, and the approval goes through in the new SMS session.
    newWindow(false);
    launch(link);
    ASSERT_TRUE(waitForForm()) << testing::PrintToString(chain());
    const auto resumed = approval();
    EXPECT_EQ(resumed->initType(), QXSignRequestVC::InitType::SmsKey);
    ASSERT_TRUE(resumed->smsKey());
    EXPECT_EQ(resumed->signRequestType(), 1);
    snapshot("sms-resumed");
    typeInto("pinTextField", kPin);
    ASSERT_TRUE(harness->tap("Betal"));
    ASSERT_TRUE(waitForState(PlacedSignRequest::State::Approved));
    EXPECT_EQ(placed().approvedAmount, 4990);
    EXPECT_EQ(placed().approvedCurrency, "NOK");
    ASSERT_TRUE(waitFor([&] { return !launcher->opened.empty(); }));
    EXPECT_EQ(launcher->opened.back(), order.completeUrl);
    // The window says the payment is done and that the application may be closed.
    ASSERT_TRUE(waitFor([&] {
        const auto names = chain();
        return !names.empty() && names.back() == "SignRequestMessageVC";
    })) << testing::PrintToString(chain());
    settle();
    EXPECT_TRUE(harness->find("Dazodoz betaling"));
    EXPECT_EQ(messageText("messageText"), "Betalingsforespørsel er sendt.");
    EXPECT_EQ(messageText("messageSubtext"), "Du kan nå lukke Dazodoz Roduvov.");
    snapshot("web-payment-done");
}

namespace {

// An enrolled phone whose enrolment PIN step finds the holder's pending assignment.
class PendingAssignment : public SignRequestRoad {
  protected:
    void SetUp() override {
        SignRequestRoad::SetUp();
        ASSERT_NO_FATAL_FAILURE(showEnrolledPhone());
    }
    void TearDown() override {
        step.reset();
        SignRequestRoad::TearDown();
    }

    // Places the assignment and lets the PIN step's poll find it.
    void openFromThePinStep(const devserver::AssignmentOrder& order) {
        const auto issued = env->service().createAssignment(kIdNumber, order);
        ASSERT_TRUE(issued);
        requestId = issued->requestId;
        auto storyboard = ui::Storyboard::storyboardWithName(names::storyboard::kActivation);
        step = std::dynamic_pointer_cast<QXEnterPINActivationVC>(
            storyboard->instantiateViewControllerWithIdentifier("QXEnterPINActivationVC"));
        ASSERT_TRUE(step);
        step->setSecureManager(manager);
        root->presentViewController(ui::NavigationController::withRoot(step), false);
        settle();
        step->sendPassive2ccRequest();
        ASSERT_TRUE(waitForForm()) << testing::PrintToString(chain()) << " queue busy "
                                   << QXSRequest::hasUnfinishedRequests();
    }
    devserver::Assignment assignment() {
        return env->service().assignment(requestId).value_or(devserver::Assignment{});
    }

    std::shared_ptr<QXEnterPINActivationVC> step;
    std::string requestId;
};

}  // namespace

TEST_F(PendingAssignment, ThePinStepOpensItAndTheApprovalIsRecordedThenTheScreenCloses) {
    devserver::AssignmentOrder order;
    order.text = "Logg inn hos Butikken";
    order.policy3d = 1;
    order.controlCode = "K7Q";
    ASSERT_NO_FATAL_FAILURE(openFromThePinStep(order));
    const auto screen = approval();
    EXPECT_EQ(screen->initType(), QXSignRequestVC::InitType::Passive2cc);
    EXPECT_EQ(formText(screen->spView()->codeLabel()), "K7Q");
    snapshot("pending-assignment");

    typeInto("pinTextField", kPin);
    ASSERT_TRUE(harness->tap("OK"));
    ASSERT_TRUE(
        waitFor([&] { return assignment().state == devserver::Assignment::State::Approved; }));
    EXPECT_EQ(assignment().answer, devserver::Assignment::Answer::HolderPin);
    // One second later the closing alert; its OK closes the screen.
    ASSERT_TRUE(waitFor([&] { return harness->shownPopup().has_value(); }));
    EXPECT_EQ(harness->shownPopup()->title, "Dazodoz ID");
    EXPECT_EQ(harness->shownPopup()->message, "Identifisering utført.");
    ASSERT_TRUE(harness->pressPopupButton("OK"));
    ASSERT_TRUE(waitFor([&] { return approval() == nullptr; }));
}

TEST_F(PendingAssignment, TheWrongPinCounterShowsItsAlertsAndAFinalRightPinApproves) {
    UserDefaults::standard().setInteger(names::settings::kWrongPinCounter, 0);
    devserver::AssignmentOrder order;
    order.text = "Logg inn hos Butikken";
    ASSERT_NO_FATAL_FAILURE(openFromThePinStep(order));

    // Counts 1 to 5: the service's text, except at 2 and 5, which ask whether the device
    // should confirm the identity again.
    for (int count = 1; count <= 5; ++count) {
        env->service().failNext(113, 46, "WrongPin", "Feil PIN-kode. Prøv igjen.");
        typeInto("pinTextField", "1111");
        ASSERT_TRUE(harness->tap("OK"));
        ASSERT_TRUE(waitFor([&] { return harness->shownPopup().has_value(); })) << count;
        const auto popup = *harness->shownPopup();
        EXPECT_EQ(UserDefaults::standard().integerForKey(names::settings::kWrongPinCounter), count);
        if (count % 3 == 2) {
            EXPECT_EQ(popup.tag, QXSignRequestVC::kAlertWrongPinConfirmIdentity) << count;
            EXPECT_EQ(popup.title, "Identifisering feilet");
            EXPECT_EQ(popup.buttons, (std::vector<std::string>{"Prøv igjen", "Bekreft identitet"}));
            if (count == 2) snapshot("wrong-pin-alert");
            ASSERT_TRUE(harness->pressPopupButton("Prøv igjen"));
        } else {
            EXPECT_EQ(popup.message, "Feil PIN-kode. Prøv igjen.") << count;
            ASSERT_TRUE(harness->pressPopupButton("OK"));
        }
        settle();
        ASSERT_TRUE(approval()) << count;
    }
    EXPECT_EQ(assignment().state, devserver::Assignment::State::Pending);

    // The right PIN approves, and the counter starts again.
    typeInto("pinTextField", kPin);
    ASSERT_TRUE(harness->tap("OK"));
    ASSERT_TRUE(
        waitFor([&] { return assignment().state == devserver::Assignment::State::Approved; }));
    EXPECT_TRUE(waitFor([&] {
        return UserDefaults::standard().integerForKey(names::settings::kWrongPinCounter) == 0;
    }));
}

TEST_F(PendingAssignment, TheLoginScreenOpensItForTheAssignmentItFetched) {
    devserver::AssignmentOrder order;
    order.text = "Logg inn hos Butikken";
    const auto issued = env->service().createAssignment(kIdNumber, order);
    ASSERT_TRUE(issued);
    requestId = issued->requestId;
    auto login = std::make_shared<LoginVC>(manager);
    root->presentViewController(ui::NavigationController::withRoot(login), false);
    settle();
    login->didPressHenteOppdrag();
    ASSERT_TRUE(waitForForm()) << testing::PrintToString(chain());
    EXPECT_EQ(approval()->initType(), QXSignRequestVC::InitType::Passive2cc);

    typeInto("pinTextField", kPin);
    ASSERT_TRUE(harness->tap("OK"));
    ASSERT_TRUE(
        waitFor([&] { return assignment().state == devserver::Assignment::State::Approved; }));
    EXPECT_EQ(assignment().answer, devserver::Assignment::Answer::HolderPin);
}

// An approval the service has recorded but whose answer cannot reach the caller: the
// holder reads why, and has the form again.
class UndeliveredAnswer : public SignRequestRoad,
                          public testing::WithParamInterface<std::tuple<const char*, bool>> {};

TEST_P(UndeliveredAnswer, IsToldAndGivesTheFormBack) {
    const auto& [returnAddress, opens] = GetParam();
    SignRequestOrder order;
    order.text = "Identifiser deg hos Butikken";
    // Held by the service, so that only the device's own rule stands in the way.
    order.returnAddress = returnAddress;
    const auto values = identification().placeAppRequest(kWebHost, order);
    launcher->openAnswer = opens;
    launch(appToAppLink(values, returnAddress, "https://butikken.example/avbrutt"));
    ASSERT_TRUE(waitFor([&] { return approval() != nullptr; })) << testing::PrintToString(chain());
    ASSERT_NO_FATAL_FAILURE(walkEnrolment());
    ASSERT_TRUE(waitForForm()) << testing::PrintToString(chain());
    const auto screen = approval();
    typeInto("pinTextField", kPin);
    ASSERT_TRUE(harness->tap("OK"));
    ASSERT_TRUE(waitFor([&] { return harness->shownPopup().has_value(); }))
        << "waited for the alert that the answer did not reach the caller";
    EXPECT_EQ(harness->shownPopup()->message,
              opens ? QXSDaruIdentityRequest::genericFailureText()
                    : std::string(IdentificationAppToAppVC::kAnswerNotOpenedText));
    EXPECT_EQ(placed().state, PlacedSignRequest::State::Approved);
    // Nothing the device would run itself, or send in the clear, was opened.
    for (const std::string& opened : launcher->opened)
        EXPECT_EQ(opened.rfind("https://", 0), 0u) << opened;
    ASSERT_TRUE(harness->pressPopupButton("OK"));
    settle();
    QXSignAndPayView* form = screen->spView();
    EXPECT_TRUE(form->okButton()->isEnabled());
    EXPECT_EQ(form->okButton()->title(), "Prøv igjen");
    EXPECT_EQ(form->pinField()->textField()->textValue(), "");
}

INSTANTIATE_TEST_SUITE_P(SignRequestRoad, UndeliveredAnswer,
                         testing::Values(std::make_tuple("javascript:alert(1)//", true),
                                         std::make_tuple("http://butikken.example/svar", true),
                                         std::make_tuple("https://butikken.example/svar", false)));

TEST_F(PendingAssignment, ALostConnectionShowsTheNoConnectionScreenAndGivesTheFormBack) {
    devserver::AssignmentOrder order;
    order.text = "Logg inn hos Butikken";
    ASSERT_NO_FATAL_FAILURE(openFromThePinStep(order));
    typeInto("pinTextField", kPin);
    devserver::Fault drop;
    drop.kind = devserver::Fault::Kind::DropConnection;
    env->server().injectFault(drop);
    ASSERT_TRUE(harness->tap("OK"));
    ASSERT_TRUE(waitFor([&] { return chain().back() == "QXNoConnectionViewController"; }))
        << testing::PrintToString(chain());
    // The form waits, usable again, under the service screen.
    EXPECT_TRUE(approval()->spView()->okButton()->isEnabled());
    EXPECT_FALSE(approval()->spView()->indicator()->isAnimating());
    EXPECT_FALSE(harness->shownPopup());
}
