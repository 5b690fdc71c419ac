// A form that asks for a PIN takes a person's typing at once, as the login does: the field
// to fill first has the keys when the form opens, and again after each alert. The typing
// goes through the window's focus, as a person's keys do.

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
