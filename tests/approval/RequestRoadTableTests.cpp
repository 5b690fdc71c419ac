// Every road a request takes on an enrolled phone, from its launch link to home: each kind
// of request (a web page's identification and payment, another app's identification,
// payment and load and pay, a made-up link) with each end (approved, cancelled, a wrong PIN
// and then the right one; for another app, approved by an answer that names no address). Each road
// checks what the service recorded, what was handed to the desktop's opener, and that the last
// screen's way on reaches home.

#include <QTextEdit>
#include <set>

#include "Application.h"
#include "CommonUtil.h"
#include "IdSuccessVC.h"
#include "IdentificationAppToAppVC.h"
#include "IdentificationWebVC.h"
#include "JsonOwner.h"
#include "NavigationController.h"
#include "QXSDaruIdentityRequest.h"
#include "QXSignAndPayView.h"
#include "QXSignRequestVC.h"
#include "SettingsManager.h"
#include "SignRequestTest.h"
#include "TextEncoding.h"
#include "Window.h"

namespace {

using devserver::PlacedSignRequest;
using devserver::SignRequestOrder;

enum class Kind { WebIdentification, WebPayment, AppIdentification, AppPayment, AppLoadAndPay };
// AnswerNamesNoAddress: approved, and the service's answer for the calling app names no
// return address, so that it goes to the one the app's link named.
enum class End { Approved, Cancelled, WrongPinThenApproved, AnswerNamesNoAddress };

struct Road {
    Kind kind;
    End end;
    const char* name;
};

bool isPayment(Kind kind) {
    return kind == Kind::WebPayment || kind == Kind::AppPayment || kind == Kind::AppLoadAndPay;
}
bool fromApp(Kind kind) {
    return kind == Kind::AppIdentification || kind == Kind::AppPayment ||
           kind == Kind::AppLoadAndPay;
}

constexpr const char* kWrongPin = "1111";
// The cancel address another app names in its link, apart from its return address: a cancel
// goes only where the service confirms, never here.
constexpr const char* kAppCancelAddress = "https://butikken.example/app-avbrutt";

// The answer handed to another app: the text of the service's answer carried, as hexadecimal
// ISO 8859-1 bytes, after "?signresponse=" on `returnAddress`; none when the address opened
// is not of that form.
std::optional<std::string> answerCarried(const std::string& opened,
                                         const std::string& returnAddress) {
    const std::string prefix = returnAddress + "?signresponse=";
    if (opened.rfind(prefix, 0) != 0) return std::nullopt;
    const std::string hex = opened.substr(prefix.size());
    if (hex.empty() || hex.size() % 2 != 0 ||
        hex.find_first_not_of("0123456789ABCDEF") != std::string::npos) {
        return std::nullopt;
    }
    return textFromLatin1(CommonUtil::dataFromHexString(hex));
}

std::optional<std::string> textOf(const Json& json, const char* name) {
    const cJSON* item = json ? cJSON_GetObjectItemCaseSensitive(json.get(), name) : nullptr;
    if (!cJSON_IsString(item)) return std::nullopt;
    return std::string(item->valuestring);
}

class RequestRoad : public SignRequestTest {
  protected:
    void SetUp() override {
        SignRequestTest::SetUp();
        // The holder enrolled this device before (the application has run on it, so its
        // data is its own); the request's link starts the application again.
        launch(std::nullopt);
        manager = std::make_shared<QXSDazodozSecureManager>(Environment("PROD"));
        SettingsManager::sharedSettings().setSecureManager(manager);
        ASSERT_NO_FATAL_FAILURE(enrolWith(manager));
    }

    // The top screen: the presented navigation controller's top, else the presented screen.
    std::string top() const {
        const auto names = chain();
        return names.empty() ? "(none)" : names.back();
    }
    bool waitForTop(const std::string& name) {
        const bool reached = waitFor([&] { return top() == name; });
        settle();
        return reached;
    }
    bool waitForPopup() {
        return waitFor([&] { return harness->shownPopup().has_value(); });
    }
    // Every screen in the window, those under a navigation controller's top too.
    std::vector<std::string> screens() const {
        std::vector<std::string> names;
        if (!ui::Application::shared().hasWindow()) return names;
        for (const auto& screen : ui::Application::shared().window().presentationChain()) {
            const auto navigation = std::dynamic_pointer_cast<ui::NavigationController>(screen);
            if (!navigation) {
                names.push_back(screen->className());
                continue;
            }
            for (const auto& inside : navigation->viewControllers())
                names.push_back(inside->className());
        }
        return names;
    }
    // Home, with nothing of the request left under it: the home screen alone, or the login
    // alone over the router where the session is not logged in.
    bool atHome() const {
        const auto names = screens();
        return names == std::vector<std::string>{"HomeVC"} ||
               names == std::vector<std::string>{"StartupVC", "QXLoginActivationVC"};
    }
    std::vector<PlacedSignRequest> recorded() { return identification().placedRequests(); }
};

class RequestRoadTable : public RequestRoad, public testing::WithParamInterface<Road> {
  protected:
    // The PIN typed on the screen the request opened on, and its approval sent.
    void approveWith(const std::string& pin) {
        if (isPayment(GetParam().kind)) {
            if (GetParam().kind == Kind::AppLoadAndPay) {
                ASSERT_NO_FATAL_FAILURE(typeInto("cvcTextField", "123"));
            }
            ASSERT_NO_FATAL_FAILURE(typeInto("pinTextField", pin));
            ASSERT_TRUE(harness->tap("okButton"));
            return;
        }
        ASSERT_TRUE(harness->type(pin));
        settle(0.3);
        ASSERT_TRUE(harness->tap("Bekreft"));
    }
};

}  // namespace

TEST_P(RequestRoadTable, EndsWhereThePersonCanGoHome) {
    const Road road = GetParam();
    SignRequestOrder order;
    if (road.kind == Kind::WebPayment || road.kind == Kind::AppPayment) order.type = 1;
    if (road.kind == Kind::AppLoadAndPay) order.type = 3;
    if (isPayment(road.kind)) {
        order.text = "Betal 49,90 kr til Butikken";
        order.amount = 4990;
    }
    if (road.end == End::AnswerNamesNoAddress)
        identification().setAnswersNameNoAddressForTesting(true);
    std::string link;
    if (fromApp(road.kind)) {
        // The app names its return address and a cancel address of its own.
        link = appToAppLink(identification().placeAppRequest(kWebHost, order), order.returnAddress,
                            kAppCancelAddress);
    } else {
        link =
            "ridizavodurirav://sign?request=" + identification().placeWebRequest(kWebHost, order);
    }
    newWindow(false);
    launch(link);

    // What the person sees first: the amount before the PIN for a payment.
    if (isPayment(road.kind)) {
        ASSERT_TRUE(waitForForm()) << testing::PrintToString(chain());
        const auto form = approval()->spView();
        EXPECT_EQ(form->labelAmount()->text()->text().toStdString(), "NOK 49,90");
        EXPECT_EQ(form->descriptionTextView()->toPlainText().toStdString(), order.text);
    } else {
        const std::string screen =
            fromApp(road.kind) ? "IdentificationAppToAppVC" : "IdentificationWebVC";
        ASSERT_TRUE(waitForTop(screen)) << testing::PrintToString(chain());
        ASSERT_TRUE(waitFor([&] {
            const auto navigation = harness->visibleNavigationController();
            const auto shown = navigation ? std::dynamic_pointer_cast<IdentificationBaseVC>(
                                                navigation->topViewController())
                                          : nullptr;
            return shown && shown->signRequest() && shown->signRequest()->valid &&
                   !shown->activityIndicator()->isAnimating();
        })) << "waited for the request to load";
    }

    if (road.end == End::WrongPinThenApproved) {
        ASSERT_NO_FATAL_FAILURE(approveWith(kWrongPin));
        ASSERT_TRUE(waitForPopup()) << "waited for the wrong PIN's alert";
        // The service's words, under no title: not the service's name for the error.
        EXPECT_EQ(harness->shownPopup()->message, "Feil PIN-kode. Prøv igjen.");
        EXPECT_EQ(harness->shownPopup()->title, "");
        EXPECT_EQ(recorded().front().state, PlacedSignRequest::State::Pending);
        ASSERT_TRUE(harness->pressPopupButton("OK"));
        settle();
    }
    if (road.end == End::Cancelled) {
        // The bar's "Tilbake" or "Avbryt", from the computer's keyboard.
        harness->pressKey(Qt::Key_Escape);
        ASSERT_TRUE(waitFor([&] {
            return recorded().front().state == PlacedSignRequest::State::Cancelled;
        })) << "waited for the service to record the cancel";
    } else {
        ASSERT_NO_FATAL_FAILURE(approveWith(kPin));
        ASSERT_TRUE(waitFor([&] {
            return recorded().front().state == PlacedSignRequest::State::Approved;
        })) << "waited for the service to record the approval";
        const PlacedSignRequest kept = recorded().front();
        EXPECT_EQ(kept.approvedBy, kIdNumber);
        if (isPayment(road.kind)) {
            EXPECT_EQ(kept.approvedAmount, 4990);
        }
        if (road.kind == Kind::AppLoadAndPay) {
            EXPECT_EQ(kept.cvc2, "123");
        }
    }

    // Where the answer or the cancel went: for another app's approval, the answer the
    // service gave, whole.
    ASSERT_TRUE(waitFor([&] { return !launcher->opened.empty(); }));
    const std::string opened = launcher->opened.front();
    if (road.end == End::Cancelled) {
        EXPECT_EQ(opened, fromApp(road.kind) ? order.returnAddress + "?status=cancelled"
                                             : order.completeUrl + "?status=cancelled");
    } else if (fromApp(road.kind)) {
        const auto answer = answerCarried(opened, order.returnAddress);
        ASSERT_TRUE(answer) << opened;
        const PlacedSignRequest kept = recorded().front();
        ASSERT_FALSE(kept.pe.empty());
        if (isPayment(road.kind)) {
            // The approval form hands on the service's answer as it came.
            const Json json = parseJson(*answer);
            ASSERT_TRUE(json) << *answer;
            EXPECT_EQ(textOf(json, "PE"), kept.pe) << *answer;
            // An answer that names no address is handed on with "(null)" in its place.
            EXPECT_EQ(textOf(json, "address").value_or("(null)"),
                      road.end == End::AnswerNamesNoAddress ? "(null)" : order.returnAddress)
                << *answer;
        } else {
            // The identification screen hands on the PE of the answer alone.
            EXPECT_EQ(*answer, kept.pe);
        }
    } else {
        EXPECT_EQ(opened, order.completeUrl);
    }

    // The last screen, and its way home.
    if (isPayment(road.kind)) {
        ASSERT_TRUE(waitForTop("SignRequestMessageVC")) << testing::PrintToString(chain());
        EXPECT_TRUE(harness->find("Dazodoz betaling"));
        const auto* text = qobject_cast<QTextEdit*>(harness->find("messageText"));
        ASSERT_TRUE(text);
        EXPECT_EQ(text->toPlainText().toStdString(), road.end == End::Cancelled
                                                         ? "Betaling avbrutt"
                                                         : "Betalingsforespørsel er sendt.");
    } else {
        if (road.end == End::Cancelled) {
            ASSERT_TRUE(waitForPopup()) << "waited for the cancel's alert";
            EXPECT_EQ(harness->shownPopup()->message, QXSDaruIdentityRequest::kCancelledText);
            ASSERT_TRUE(harness->pressPopupButton("OK"));
        }
        ASSERT_TRUE(waitForTop("IdSuccessVC")) << testing::PrintToString(chain());
        const auto result = std::dynamic_pointer_cast<IdSuccessVC>(
            harness->visibleNavigationController()->topViewController());
        ASSERT_TRUE(result);
        EXPECT_EQ(result->responseType(),
                  road.end == End::Cancelled ? IdSuccessVC::kResponseCancelled : 0u);
        // The result stays at least its three seconds.
        settle(IdSuccessVC::kLeastShownSeconds);
    }
    snapshot(std::string("road-") + road.name);
    EXPECT_FALSE(harness->shownPopup()) << harness->shownPopup()->message;
    if (road.end == End::Approved || road.end == End::AnswerNamesNoAddress) {
        ASSERT_TRUE(harness->tap("Lukk"));
    } else {
        harness->pressKey(Qt::Key_Escape);
    }
    EXPECT_TRUE(waitFor([&] { return atHome(); })) << testing::PrintToString(screens());
    EXPECT_EQ(recorded().size(), 1u);
    // Nothing more was opened on the way home.
    EXPECT_EQ(launcher->opened.size(), 1u) << testing::PrintToString(launcher->opened);
}

INSTANTIATE_TEST_SUITE_P(
    Roads, RequestRoadTable,
    testing::Values(
        Road{Kind::WebIdentification, End::Approved, "web-identification-approved"},
        Road{Kind::WebIdentification, End::Cancelled, "web-identification-cancelled"},
        Road{Kind::WebIdentification, End::WrongPinThenApproved, "web-identification-wrong-pin"},
        Road{Kind::WebPayment, End::Approved, "web-payment-approved"},
        Road{Kind::WebPayment, End::Cancelled, "web-payment-cancelled"},
        Road{Kind::WebPayment, End::WrongPinThenApproved, "web-payment-wrong-pin"},
        Road{Kind::AppIdentification, End::Approved, "app-identification-approved"},
        Road{Kind::AppIdentification, End::Cancelled, "app-identification-cancelled"},
        Road{Kind::AppIdentification, End::WrongPinThenApproved, "app-identification-wrong-pin"},
        Road{Kind::AppIdentification, End::AnswerNamesNoAddress,
             "app-identification-no-address-named"},
        Road{Kind::AppPayment, End::Approved, "app-payment-approved"},
        Road{Kind::AppPayment, End::Cancelled, "app-payment-cancelled"},
        Road{Kind::AppPayment, End::WrongPinThenApproved, "app-payment-wrong-pin"},
        Road{Kind::AppPayment, End::AnswerNamesNoAddress, "app-payment-no-address-named"},
        Road{Kind::AppLoadAndPay, End::Approved, "app-load-and-pay-approved"},
        Road{Kind::AppLoadAndPay, End::Cancelled, "app-load-and-pay-cancelled"},
        Road{Kind::AppLoadAndPay, End::WrongPinThenApproved, "app-load-and-pay-wrong-pin"}),
    [](const testing::TestParamInfo<Road>& info) {
        std::string name = info.param.name;
        for (char& c : name)
            if (c == '-') c = '_';
        return name;
    });

// A link anyone could make up: the service knows no such request, so the person is told,
// nothing is opened and nothing is recorded, and the alert's OK leads home instead of to a
// PIN form that can send nothing.
TEST_F(RequestRoad, AMadeUpAppLinkIsToldAndLeadsHome) {
    newWindow(false);
    launch("ridizavodurirav://sign/?pse=x&e=y&m=z&op=1&respurl=https://example.invalid/x");
    ASSERT_TRUE(waitForPopup()) << "waited for the alert: " << testing::PrintToString(chain());
    EXPECT_EQ(harness->shownPopup()->title, IdentificationBaseVC::kInvalidRequestTitle);
    snapshot("road-made-up-link");
    ASSERT_TRUE(harness->pressPopupButton("OK"));
    EXPECT_TRUE(waitFor([&] { return atHome(); })) << testing::PrintToString(screens());
    EXPECT_TRUE(launcher->opened.empty()) << testing::PrintToString(launcher->opened);
    EXPECT_TRUE(recorded().empty());
}

// A web page's link opened again once its request was answered (paid, or cancelled): the
// service says that the request is already answered, and the person is told so in its
// words, not asked to try again. Nothing is opened or sent again, and OK leads home.
TEST_F(RequestRoad, AWebLinkOpenedAgainAfterItsAnswerSaysItWasAnswered) {
    for (const bool pay : {true, false}) {
        SCOPED_TRACE(pay ? "paid" : "cancelled");
        SignRequestOrder order;
        if (pay) {
            order.type = 1;
            order.text = "Betal 49,90 kr til Butikken";
            order.amount = 4990;
        }
        std::set<std::string> before;
        for (const PlacedSignRequest& placed : recorded()) before.insert(placed.requestId);
        const std::string link =
            "ridizavodurirav://sign?request=" + identification().placeWebRequest(kWebHost, order);
        std::string requestId;
        for (const PlacedSignRequest& placed : recorded())
            if (!before.count(placed.requestId)) requestId = placed.requestId;
        ASSERT_FALSE(requestId.empty());
        const auto state = [&] { return identification().placedRequest(requestId)->state; };
        newWindow(false);
        launch(link);
        launcher->opened.clear();
        if (pay) {
            ASSERT_TRUE(waitForForm()) << testing::PrintToString(chain());
            ASSERT_NO_FATAL_FAILURE(typeInto("pinTextField", kPin));
            ASSERT_TRUE(harness->tap("okButton"));
        } else {
            ASSERT_TRUE(waitForTop("IdentificationWebVC")) << testing::PrintToString(chain());
            ASSERT_TRUE(waitFor([&] {
                const auto navigation = harness->visibleNavigationController();
                const auto shown = navigation ? std::dynamic_pointer_cast<IdentificationBaseVC>(
                                                    navigation->topViewController())
                                              : nullptr;
                return shown && shown->signRequest() && shown->signRequest()->valid &&
                       !shown->activityIndicator()->isAnimating();
            })) << "waited for the request to load";
            harness->pressKey(Qt::Key_Escape);
        }
        const auto answered =
            pay ? PlacedSignRequest::State::Approved : PlacedSignRequest::State::Cancelled;
        ASSERT_TRUE(waitFor([&] { return state() == answered; }))
            << "waited for the service to record the answer";
        ASSERT_TRUE(waitFor([&] { return !launcher->opened.empty(); }));
        settle(IdSuccessVC::kLeastShownSeconds);
        launcher->opened.clear();

        newWindow(false);
        launch(link);
        ASSERT_TRUE(waitForPopup())
            << "waited for the link's alert: " << testing::PrintToString(chain());
        EXPECT_EQ(harness->shownPopup()->message, "Forespørselen er allerede besvart.");
        EXPECT_EQ(harness->shownPopup()->title, "");
        snapshot(std::string("road-web-link-again-") + (pay ? "paid" : "cancelled"));
        ASSERT_TRUE(harness->pressPopupButton("OK"));
        EXPECT_TRUE(waitFor([&] { return atHome(); })) << testing::PrintToString(screens());
        EXPECT_TRUE(launcher->opened.empty()) << testing::PrintToString(launcher->opened);
        EXPECT_EQ(state(), answered);
    }
}
