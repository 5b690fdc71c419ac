// A form that asks for a PIN takes a person's typing at once, as the login does: the field
// to fill first has the keys when the form opens, and again after each alert. The typing
// goes through the window's focus, as a person's keys do.

#include "Application.h"
#include "QXLabeledTextField.h"
#include "QXMakePINActivationVC.h"
#include "QXSignAndPayView.h"
#include "QXSignRequestVC.h"
#include "SettingsManager.h"
#include "SignRequestTest.h"
#include "TextField.h"

using devserver::PlacedSignRequest;
using devserver::SignRequestOrder;

namespace {

enum class Payment { Web, App, AppLoadAndPay };

class FormKeys : public SignRequestTest, public testing::WithParamInterface<Payment> {
  protected:
    void SetUp() override {
        SignRequestTest::SetUp();
        // An enrolled phone; the request's link starts the application again.
        launch(std::nullopt);
        manager = std::make_shared<QXSDazodozSecureManager>(Environment("PROD"));
        SettingsManager::sharedSettings().setSecureManager(manager);
        ASSERT_NO_FATAL_FAILURE(enrolWith(manager));
    }
    std::vector<PlacedSignRequest> recorded() { return identification().placedRequests(); }
    std::string text(const std::string& field) const {
        auto* typed = qobject_cast<ui::TextField*>(harness->find(field));
        return typed ? typed->textValue() : std::string("(no field)");
    }
};

}  // namespace

TEST_P(FormKeys, TheFieldToFillFirstHasTheKeysAtOnceAndAfterTheWrongPinsAlert) {
    SignRequestOrder order;
    order.type = GetParam() == Payment::AppLoadAndPay ? 3 : 1;
    order.text = "Betal 49,90 kr til Butikken";
    order.amount = 4990;
    const std::string link =
        GetParam() == Payment::Web
            ? "ridizavodurirav://sign?request=" + identification().placeWebRequest(kWebHost, order)
            : appToAppLink(identification().placeAppRequest(kWebHost, order), order.returnAddress,
                           order.returnAddress);
    newWindow(false);
    launch(link);
    ASSERT_TRUE(waitForForm()) << testing::PrintToString(chain());
    settle();

    // Load and pay asks for the card's code first; the PIN follows.
    const bool cardCode = GetParam() == Payment::AppLoadAndPay;
    if (cardCode) {
        EXPECT_EQ(harness->firstResponder(), "cvcTextField");
        ASSERT_TRUE(harness->type("123"));
        ASSERT_NO_FATAL_FAILURE(typeInto("pinTextField", "1111"));
    } else {
        EXPECT_EQ(harness->firstResponder(), "pinTextField");
        ASSERT_TRUE(harness->type("1111"));
        EXPECT_EQ(text("pinTextField"), "1111");
    }
    ASSERT_TRUE(harness->tap("okButton"));
    ASSERT_TRUE(waitFor([&] { return harness->shownPopup().has_value(); }))
        << "waited for the wrong PIN's alert";
    EXPECT_EQ(harness->shownPopup()->message, "Feil PIN-kode. Prøv igjen.");
    // Typed under the alert, the digits reach nothing.
    harness->pressKey(Qt::Key_5);
    ASSERT_TRUE(harness->pressPopupButton("OK"));
    settle();

    // After the alert: the first field left empty has the keys again.
    const std::string first =
        cardCode && text("cvcTextField").empty() ? "cvcTextField" : "pinTextField";
    EXPECT_EQ(harness->firstResponder(), first);
    if (first == "cvcTextField") {
        ASSERT_TRUE(harness->type("123"));
        ASSERT_NO_FATAL_FAILURE(typeInto("pinTextField", kPin));
    } else {
        EXPECT_EQ(text("pinTextField"), "");
        ASSERT_TRUE(harness->type(kPin));
    }
    EXPECT_EQ(text("pinTextField"), kPin);
    ASSERT_TRUE(harness->tap("okButton"));
    ASSERT_TRUE(waitFor([&] {
        return recorded().front().state == PlacedSignRequest::State::Approved;
    })) << "waited for the service to record the approval";
    EXPECT_EQ(recorded().front().approvedAmount, 4990);
}

INSTANTIATE_TEST_SUITE_P(Payments, FormKeys,
                         testing::Values(Payment::Web, Payment::App, Payment::AppLoadAndPay),
                         [](const testing::TestParamInfo<Payment>& info) {
                             switch (info.param) {
                                 case Payment::Web:
                                     return std::string("WebPayment");
                                 case Payment::App:
                                     return std::string("AppPayment");
                                 default:
                                     return std::string("AppLoadAndPay");
                             }
                         });

namespace {

enum class Kind { WebPayment, WebIdentification, AppPayment, AppIdentification };

struct NewPhoneCase {
    Kind kind;
    // A phone that sends texts enrols by the text's link, with the request parked until
    // then; one that does not enrols over the approval screen.
    bool sendsTexts;
};

// A request opened on a phone nobody has enrolled yet: the enrolment comes first, and the
// request's form opens as its screens go.
class NewPhoneFormKeys : public SignRequestTest, public testing::WithParamInterface<NewPhoneCase> {
  protected:
    bool onTop(const std::string& name) {
        const bool reached = waitFor([&] {
            const auto names = chain();
            return !names.empty() && names.back() == name;
        });
        settle();
        return reached;
    }
    // The enrolment of a phone that sends texts: the text's link reaches the running window
    // as a second start hands it over.
    void walkEnrolmentByLink() {
        ASSERT_TRUE(onTop("QXFirstActivationVC")) << testing::PrintToString(chain());
        ASSERT_TRUE(harness->tap("Aktiver"));
        ASSERT_TRUE(onTop("QXPrivacyPolicyActivationVC"));
        ASSERT_TRUE(harness->tap("Godta"));
        ASSERT_TRUE(onTop("QXFNRActivationVC"));
        ASSERT_TRUE(harness->type(kIdNumber));
        settle(0.1);
        ASSERT_TRUE(harness->tap("Neste"));
        ASSERT_TRUE(onTop("QXPhoneActivationVC"));
        ASSERT_TRUE(harness->type(kMobile));
        settle(0.1);
        ASSERT_TRUE(harness->tap("Send kode"));
        ASSERT_TRUE(onTop("QXLinkSentActivationVC")) << testing::PrintToString(chain());
        const auto sms = env->service().sentSms();
        ASSERT_FALSE(sms.empty());
        EXPECT_TRUE(harness->application().handleOpenURL(
            "ridizavodurirav://activate?shortCode=" + sms.back().shortCode, "dazodoz-roduvov"));
        ASSERT_TRUE(onTop("QXMakePINActivationVC")) << testing::PrintToString(chain());
        ASSERT_TRUE(harness->type(kPin));
        settle(QXMakePINActivationVC::kSecondEntryDelay + 0.1);
        ASSERT_TRUE(harness->type(kPin));
        settle(0.3);
        // Enrolled, the parked request's form opens as the enrolment's screens go.
        ASSERT_TRUE(harness->tap("Opprett PIN"));
    }
};

}  // namespace

// As the enrolment's screens go the form opens, and a person types the PIN straight away:
// the PIN field has the keys, and Enter approves with what was typed.
TEST_P(NewPhoneFormKeys, ThePinFieldHasTheKeysAsTheFormOpensAfterTheEnrolment) {
    const Kind kind = GetParam().kind;
    const bool payment = kind == Kind::WebPayment || kind == Kind::AppPayment;
    SignRequestOrder order;
    if (payment) {
        order.type = 1;
        order.text = "Betal 125,50 kr til Butikken";
        order.amount = 12550;
    }
    const bool web = kind == Kind::WebPayment || kind == Kind::WebIdentification;
    const std::string link =
        web ? "ridizavodurirav://sign?request=" + identification().placeWebRequest(kWebHost, order)
            : appToAppLink(identification().placeAppRequest(kWebHost, order), order.returnAddress,
                           order.returnAddress);
    newWindow(GetParam().sendsTexts);
    launch(link);
    if (GetParam().sendsTexts) {
        ASSERT_NO_FATAL_FAILURE(walkEnrolmentByLink());
    } else {
        ASSERT_TRUE(waitFor([&] { return approval() != nullptr; }))
            << testing::PrintToString(chain());
        ASSERT_NO_FATAL_FAILURE(walkEnrolment());
    }
    ASSERT_TRUE(waitForForm()) << testing::PrintToString(chain());
    settle();

    EXPECT_EQ(harness->firstResponder(), "pinTextField");
    ASSERT_TRUE(harness->type(kPin));
    ASSERT_EQ(approval()->spView()->pinField()->textField()->textValue(), kPin);
    harness->pressKey(Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] {
        const auto all = identification().placedRequests();
        return all.size() == 1 && all.front().state == PlacedSignRequest::State::Approved;
    })) << "waited for the service to record the approval";
    EXPECT_FALSE(harness->shownPopup().has_value());
}

const NewPhoneCase kNewPhoneCases[] = {
    {Kind::WebPayment, true},  {Kind::WebIdentification, true},
    {Kind::AppPayment, true},  {Kind::AppIdentification, true},
    {Kind::WebPayment, false}, {Kind::AppIdentification, false},
};

std::string newPhoneCaseName(const testing::TestParamInfo<NewPhoneCase>& info) {
    static const char* const names[] = {"WebPayment", "WebIdentification", "AppPayment",
                                        "AppIdentification"};
    return std::string(names[static_cast<int>(info.param.kind)]) +
           (info.param.sendsTexts ? "EnrolledByTheTextsLink" : "EnrolledOverTheForm");
}

INSTANTIATE_TEST_SUITE_P(Roads, NewPhoneFormKeys, testing::ValuesIn(kNewPhoneCases),
                         newPhoneCaseName);
