// The card code a load-and-pay approval sends, in each form of its table: a remembered
// code, one remembered now, or the typed one; first sent and continued after an SMS round
// trip. The service records what reached it.

#include <QTextEdit>

#include "CVC.h"
#include "CommonUtil.h"
#include "MainLoop.h"
#include "NavigationController.h"
#include "QXCryptoUtil.h"
#include "QXLabeledTextField.h"
#include "QXSRequest.h"
#include "QXSignRequest.h"
#include "QXSignRequestVC.h"
#include "SettingsManager.h"
#include "SignRequestTest.h"
#include "ViewController.h"
#include "catalogue/AccountMessages.h"
#include "catalogue/PaymentMessages.h"

namespace {

using devserver::PlacedSignRequest;
using devserver::SignRequestOrder;

constexpr const char* kCardNumber = "4925000000001234";
// The card as the service shows it, and as the device keeps its remembered code.
constexpr const char* kShownCard = "************1234";
constexpr const char* kExpiry = "12/29";

enum class Code { Remembered, RememberNow, Typed };

struct CardCodeCase {
    bool afterSms;
    Code code;
};

std::string nameOf(const testing::TestParamInfo<CardCodeCase>& info) {
    const char* code = info.param.code == Code::Remembered    ? "Remembered"
                       : info.param.code == Code::RememberNow ? "RememberNow"
                                                              : "Typed";
    return std::string(info.param.afterSms ? "Continued" : "Prepared") + code;
}

class Answers : public QXSRequestDelegate {
  public:
    void requestCallBack(const std::shared_ptr<VazaMsg>& reply) override {
        replies.push_back(reply);
    }
    void responseError(const std::optional<std::string>&, const std::optional<std::string>&,
                       std::int32_t code) override {
        codes.push_back(code);
    }
    void requestFinished() override { ++finished; }
    std::vector<std::shared_ptr<VazaMsg>> replies;
    std::vector<std::int32_t> codes;
    int finished = 0;
};

class CardCodeTest : public SignRequestTest {
  protected:
    void SetUp() override {
        SignRequestTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(showEnrolledPhone());
    }

    // The holder's card, registered with the service.
    void registerCard() {
        const std::string holderId = env->service().enrolledUser(kIdNumber)->dazodozId;
        ASSERT_NO_FATAL_FAILURE(run([&](const std::shared_ptr<Answers>& answers) {
            manager->createSetCreditcardInfoRequestWithCardNumber(kCardNumber, kExpiry, kPin,
                                                                  holderId, answers);
        }));
    }

    // Sends `made` (a request of the manager) and waits until it has ended.
    void run(const std::function<void(const std::shared_ptr<Answers>&)>& made) {
        auto answers = std::make_shared<Answers>();
        made(answers);
        ASSERT_TRUE(waitFor([&] { return answers->finished > 0; }));
        ASSERT_TRUE(answers->codes.empty()) << answers->codes.front();
    }

    // Opens `screen` as its openers do: in a navigation controller, over the root.
    void open(const std::shared_ptr<QXSignRequestVC>& screen) {
        if (root->presentedViewController()) {
            root->dismissViewController(false);
            settle();
        }
        root->presentViewController(ui::NavigationController::withRoot(screen), true);
        ASSERT_TRUE(waitForForm()) << testing::PrintToString(chain());
    }

    PlacedSignRequest placed() {
        const auto all = identification().placedRequests();
        return all.empty() ? PlacedSignRequest{} : all.front();
    }
};

class CardCodeForms : public CardCodeTest, public testing::WithParamInterface<CardCodeCase> {};

}  // namespace

TEST_P(CardCodeForms, TheServiceGetsTheFormOfItsRow) {
    const CardCodeCase c = GetParam();
    ASSERT_NO_FATAL_FAILURE(registerCard());
    std::optional<Bytes> remembered;
    if (c.code == Code::Remembered) {
        // The wallet remembered the code with a withdrawal earlier.
        const auto enciphered = CVC("737").encipher();
        ASSERT_TRUE(enciphered);
        ASSERT_NO_FATAL_FAILURE(run([&](const std::shared_ptr<Answers>& answers) {
            manager->createWithdrawRequestWithAmount(1000, std::nullopt, enciphered->ciphertext,
                                                     enciphered->key, kPin, answers);
        }));
        ASSERT_TRUE(CVC::updateStoredCVC(enciphered->ciphertext, manager->cardCodeOwner(),
                                         kShownCard, kExpiry));
        remembered = enciphered->ciphertext;
    }

    SignRequestOrder order;
    order.type = 3;
    order.text = "Betal 250,00 kr til Butikken";
    order.amount = 25000;
    auto loaded = std::make_shared<LoadedRequest>();
    auto request = QXSignRequest::initWithString(identification().placeWebRequest(kWebHost, order),
                                                 loaded, &LoadedRequest::requestLoaded);
    ASSERT_TRUE(waitFor([&] { return loaded->done; }));
    ASSERT_TRUE(request->valid);

    std::optional<std::string> smsKey;
    if (c.afterSms) {
        // First attempt: the service asks for a new SMS session; the request is parked.
        ASSERT_NO_FATAL_FAILURE(open(std::make_shared<QXSignRequestVC>(request, manager)));
        identification().requireNewSmsSession(kIdNumber);
        if (c.code != Code::Remembered) typeInto("cvcTextField", "999");
        typeInto("pinTextField", kPin);
        ASSERT_TRUE(harness->tap("Betal"));
        ASSERT_TRUE(waitFor([&] { return harness->find("Bekreft identitet") != nullptr; }));
        const std::string text = env->service().sentSms().back().text;
        smsKey = text.substr(text.find("sessiondata=") + 12);
        settle();
        ASSERT_NO_FATAL_FAILURE(open(QXSignRequestVC::initWithSmsKey(*smsKey, manager)));
    } else {
        ASSERT_NO_FATAL_FAILURE(open(std::make_shared<QXSignRequestVC>(request, manager)));
    }

    const auto screen = approval();
    QXSignAndPayView* form = screen->spView();
    EXPECT_EQ(form->cardInfoLabel()->text()->text().toStdString(), kShownCard);
    const bool offered = form->showCVCStoreOption();
    if (c.code == Code::Remembered) {
        // The remembered code stands in the field; nothing to remember again.
        EXPECT_EQ(form->cvcField()->textField()->textValue(), CVC::kStoredCodePlaceholder);
        EXPECT_FALSE(offered);
    } else {
        EXPECT_TRUE(offered);
        typeInto("cvcTextField", c.code == Code::RememberNow ? "456" : "123");
        if (c.code == Code::RememberNow) {
            ASSERT_TRUE(harness->tap("rememberButton"));
            EXPECT_TRUE(form->rememberChecked());
            snapshot(std::string("remember-") + (c.afterSms ? "continued" : "prepared"));
        }
    }
    typeInto("pinTextField", kPin);
    ASSERT_TRUE(harness->tap("Betal"));
    ASSERT_TRUE(waitFor([&] { return placed().state == PlacedSignRequest::State::Approved; }))
        << testing::PrintToString(chain());

    const PlacedSignRequest kept = placed();
    EXPECT_EQ(kept.approvedAmount, 25000);
    switch (c.code) {
        case Code::Remembered:
            EXPECT_EQ(kept.cvc2, "(null)");
            EXPECT_EQ(kept.encryptedCvc, *remembered);
            EXPECT_TRUE(kept.cvcEncryptionKey.empty());
            break;
        case Code::RememberNow:
            EXPECT_EQ(kept.cvc2, "(null)");
            ASSERT_EQ(kept.cvcEncryptionKey.size(), 24u);
            EXPECT_EQ(QXCryptoUtil::desDecrypt(kept.encryptedCvc, kept.cvcEncryptionKey),
                      (Bytes{'4', '5', '6'}));
            // Remembered from now on: the device keeps the ciphertext, the service the key.
            EXPECT_TRUE(waitFor([&] {
                return CVC::storedEncryptedCVC(manager->cardCodeOwner(), kShownCard, kExpiry) ==
                       kept.encryptedCvc;
            }));
            EXPECT_TRUE(env->service().wallet(kIdNumber)->cvcStored);
            break;
        case Code::Typed:
            EXPECT_EQ(kept.cvc2, "123");
            EXPECT_TRUE(kept.encryptedCvc.empty());
            EXPECT_TRUE(kept.cvcEncryptionKey.empty());
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(
    ByRow, CardCodeForms,
    testing::Values(CardCodeCase{false, Code::Remembered}, CardCodeCase{false, Code::RememberNow},
                    CardCodeCase{false, Code::Typed}, CardCodeCase{true, Code::Remembered},
                    CardCodeCase{true, Code::RememberNow}, CardCodeCase{true, Code::Typed}),
    nameOf);

// A load-and-pay refused with "Husk sikkerhetskode" ticked gave the service no key: the
// device remembers nothing, neither then nor when the next attempt, unticked, goes through.
TEST_F(CardCodeTest, ARefusedRememberingLoadAndPayLeavesNoRememberedCode) {
    ASSERT_NO_FATAL_FAILURE(registerCard());
    const CardCodeOwner owner = manager->cardCodeOwner();
    SignRequestOrder order;
    order.type = 3;
    order.text = "Betal 250,00 kr til Butikken";
    order.amount = 25000;
    auto loaded = std::make_shared<LoadedRequest>();
    auto request = QXSignRequest::initWithString(identification().placeWebRequest(kWebHost, order),
                                                 loaded, &LoadedRequest::requestLoaded);
    ASSERT_TRUE(waitFor([&] { return loaded->done; })) << "waited for the request";
    ASSERT_NO_FATAL_FAILURE(open(std::make_shared<QXSignRequestVC>(request, manager)));
    QXSignAndPayView* form = approval()->spView();
    ASSERT_TRUE(form->showCVCStoreOption());

    typeInto("cvcTextField", "456");
    ASSERT_TRUE(harness->tap("rememberButton"));
    ASSERT_TRUE(form->rememberChecked());
    typeInto("pinTextField", "1111");
    ASSERT_TRUE(harness->tap("okButton"));
    ASSERT_TRUE(waitFor([&] { return harness->shownPopup().has_value(); }))
        << "waited for the refusal of the wrong PIN";
    EXPECT_NE(placed().state, PlacedSignRequest::State::Approved);
    EXPECT_FALSE(env->service().wallet(kIdNumber)->cvcStored);
    EXPECT_FALSE(CVC::storedEncryptedCVC(owner, kShownCard, kExpiry));
    ASSERT_TRUE(harness->pressPopupButton("OK"));
    settle();

    // Again, unticked, with the right PIN.
    ASSERT_TRUE(harness->tap("rememberButton"));
    ASSERT_FALSE(form->rememberChecked());
    form->cvcField()->textField()->setTextValue("");
    typeInto("cvcTextField", "456");
    typeInto("pinTextField", kPin);
    ASSERT_TRUE(harness->tap("okButton"));
    ASSERT_TRUE(waitFor([&] { return placed().state == PlacedSignRequest::State::Approved; }))
        << "waited for the approval; " << testing::PrintToString(chain());
    settle();
    EXPECT_EQ(placed().cvc2, "456");
    EXPECT_FALSE(env->service().wallet(kIdNumber)->cvcStored);
    EXPECT_FALSE(CVC::storedEncryptedCVC(owner, kShownCard, kExpiry));
}
