// The card code a load-and-pay approval sends, in each form of its table: a remembered
// code, one remembered now, or the typed one; first sent and continued after an SMS round
// trip. The service records what reached it.

#include <QTextEdit>

#include "Base64.h"
#include "CVC.h"
#include "CommonUtil.h"
#include "FullDiskKeychain.h"
#include "Keychain.h"
#include "MainLoop.h"
#include "NavigationController.h"
#include "QXCryptoUtil.h"
#include "QXLabeledTextField.h"
#include "QXRozodeVazSkin.h"
#include "QXS2ccRequest.h"
#include "QXSDaruIdentityRequest.h"
#include "QXSRequest.h"
#include "QXSignRequest.h"
#include "QXSignRequestVC.h"
#include "ScopedRandomSource.h"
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

    // The service keeps the key of a code the device no longer holds, and the device a code
    // written unconfirmed before an answer that never came, whose key never reached the
    // service: the one the device reads and sends. Returns that code's ciphertext.
    Bytes leaveACodeTheServiceCannotOpen() {
        const auto kept = CVC("737").encipher();
        EXPECT_TRUE(kept);
        if (!kept) return {};
        run([&](const std::shared_ptr<Answers>& answers) {
            manager->createWithdrawRequestWithAmount(1000, std::nullopt, kept->ciphertext,
                                                     kept->key, kPin, answers);
        });
        EXPECT_TRUE(env->service().wallet(kIdNumber)->cvcStored);
        const auto stray = CVC("999").encipher();
        EXPECT_TRUE(stray);
        if (!stray) return {};
        EXPECT_TRUE(CVC::rememberUnconfirmedCVC(stray->ciphertext, manager->cardCodeOwner(),
                                                kShownCard, kExpiry));
        return stray->ciphertext;
    }

    // The code the device keeps as the one the service holds, whose key the service has
    // since replaced (as a payment that remembered another code elsewhere would): the one
    // the device reads and sends. Returns its ciphertext.
    Bytes keepACodeTheServiceNoLongerOpens() {
        const auto kept = CVC("737").encipher();
        EXPECT_TRUE(kept);
        if (!kept) return {};
        run([&](const std::shared_ptr<Answers>& answers) {
            manager->createWithdrawRequestWithAmount(1000, std::nullopt, kept->ciphertext,
                                                     kept->key, kPin, answers);
        });
        EXPECT_TRUE(
            CVC::updateStoredCVC(kept->ciphertext, manager->cardCodeOwner(), kShownCard, kExpiry));
        EXPECT_TRUE(env->service().replaceCardCodeKey(kIdNumber, Bytes(24, 0x5A)));
        return kept->ciphertext;
    }

    // A code the service cannot open: the kept one (`confirmed`) or an unconfirmed one.
    Bytes leaveARefusedCode(bool confirmed) {
        return confirmed ? keepACodeTheServiceNoLongerOpens() : leaveACodeTheServiceCannotOpen();
    }

    // The request placed for `amount` øre.
    PlacedSignRequest placedOf(std::int64_t amount) {
        for (const auto& request : identification().placedRequests()) {
            if (request.order.amount == amount) return request;
        }
        return {};
    }

    std::shared_ptr<QXSignRequest> placeLoadAndPay(std::int64_t amount = 25000) {
        SignRequestOrder order;
        order.type = 3;
        order.text = "Betal til Butikken";
        order.amount = amount;
        auto loaded = std::make_shared<LoadedRequest>();
        auto request =
            QXSignRequest::initWithString(identification().placeWebRequest(kWebHost, order), loaded,
                                          &LoadedRequest::requestLoaded);
        EXPECT_TRUE(waitFor([&] { return loaded->done; })) << "waited for the request";
        return request;
    }

    // The service records the approval with the code 456 as typed and keeps no key of a
    // remembered code, and the device remembers none either.
    void expectApprovedWithNoCodeRemembered(const CardCodeOwner& owner) {
        ASSERT_TRUE(waitFor([&] { return placed().state == PlacedSignRequest::State::Approved; }))
            << "waited for the approval; " << testing::PrintToString(chain());
        settle();
        EXPECT_EQ(placed().cvc2, "456");
        EXPECT_FALSE(env->service().wallet(kIdNumber)->cvcStored);
        EXPECT_FALSE(CVC::storedEncryptedCVC(owner, kShownCard, kExpiry));
    }
    // After the form's answer: the approval the service records; a refusal's alert fails
    // the test with its words, instead of the wait running out.
    void waitForTheApproval() {
        ASSERT_TRUE(waitFor([&] {
            return placed().state == PlacedSignRequest::State::Approved ||
                   harness->shownPopup().has_value();
        })) << "waited for the approval or a refusal";
        ASSERT_EQ(placed().state, PlacedSignRequest::State::Approved)
            << (harness->shownPopup() ? harness->shownPopup()->message : "");
    }

    // The holder's card registered, a load-and-pay of 250 kr on its form, the code 456 typed
    // and "Husk sikkerhetskode" ticked: `form` is the form.
    void openLoadAndPayRemembering(QXSignAndPayView*& form) {
        ASSERT_NO_FATAL_FAILURE(registerCard());
        auto request = placeLoadAndPay();
        ASSERT_TRUE(request);
        ASSERT_NO_FATAL_FAILURE(open(std::make_shared<QXSignRequestVC>(request, manager)));
        form = approval()->spView();
        ASSERT_TRUE(form->showCVCStoreOption());
        typeInto("cvcTextField", "456");
        ASSERT_TRUE(harness->tap("rememberButton"));
        ASSERT_TRUE(form->rememberChecked());
    }

    // A 75 kr payment assignment pushed to the holder, on an approval screen that checks the
    // enrolment first and so reads the card's remembered code, as the screen's setting
    // allows (no opener of a pushed assignment asks for it today). Its request id.
    std::string openPushedPaymentReadingTheCard() {
        devserver::AssignmentOrder order;
        order.type = devserver::Assignment::kPayment;
        order.text = "Betal 75,00 kr til Butikken";
        order.amount = 7500;
        const auto issued = env->service().createAssignment(kIdNumber, order);
        EXPECT_TRUE(issued);
        if (!issued) return {};
        const std::string hex = CommonUtil::hexifiedString(
            dataFromBase64EncodedString(issued->payload).value_or(Bytes()));
        auto screen = QXSignRequestVC::initWithCC2Request(hex, manager, true);
        screen->setShouldVerifyMid(true);
        open(screen);
        // The check and the assignment's fetch run side by side, and the check fetches the
        // assignment once more when it has read the card: the form is whole once nothing is
        // under way and the assignment fetched last waits for the decision.
        EXPECT_TRUE(waitFor([&] {
            const auto shown = approval();
            return shown && !QXSRequest::hasUnfinishedRequests() && shown->cc2Request() &&
                   shown->cc2Request()->awaitsDecision() && shown->divoAccount() && shown->skin() &&
                   shown->skin()->loaded();
        })) << "waited for the enrolment check and the assignment";
        settle();
        return issued->requestId;
    }
};

class CardCodeForms : public CardCodeTest, public testing::WithParamInterface<CardCodeCase> {};

// Whether the refused code is the one kept as the service's (true) or one written
// unconfirmed before an answer that never came (false).
class RefusedCodes : public CardCodeTest, public testing::WithParamInterface<bool> {};

std::string refusedName(const testing::TestParamInfo<bool>& info) {
    return info.param ? "Confirmed" : "Unconfirmed";
}

// How an approval fails before the service could look at it.
enum class LocalFailure { UnreadableSessionReply, NoRandomNumbers };

class LocalFailures : public CardCodeTest, public testing::WithParamInterface<LocalFailure> {};

std::string localFailureName(const testing::TestParamInfo<LocalFailure>& info) {
    return info.param == LocalFailure::UnreadableSessionReply ? "UnreadableSessionReply"
                                                              : "NoRandomNumbers";
}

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
    QXSignAndPayView* form = nullptr;
    ASSERT_NO_FATAL_FAILURE(openLoadAndPayRemembering(form));
    const CardCodeOwner owner = manager->cardCodeOwner();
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
    ASSERT_NO_FATAL_FAILURE(expectApprovedWithNoCodeRemembered(owner));
}

// On a full disk the code to remember cannot be kept: the payment goes with the code as
// typed, the person is told before its answer, and the service keeps no key of a code the
// device does not hold.
TEST_F(CardCodeTest, ACodeThatCannotBeRememberedIsSaidAndTheServiceKeepsNoKey) {
    QXSignAndPayView* form = nullptr;
    ASSERT_NO_FATAL_FAILURE(openLoadAndPayRemembering(form));
    const CardCodeOwner owner = manager->cardCodeOwner();
    typeInto("pinTextField", kPin);
    {
        const FullDiskKeychain full;
        ASSERT_TRUE(harness->tap("okButton"));
        ASSERT_TRUE(waitFor([&] { return harness->shownPopup().has_value(); }))
            << "waited for the word that the code is not remembered";
        EXPECT_EQ(harness->shownPopup()->message, CVC::notRememberedText());
    }
    ASSERT_NO_FATAL_FAILURE(expectApprovedWithNoCodeRemembered(owner));
}

// The payment sends the code the device reads, which the service refuses: the code goes,
// whichever it was, and "Prøv igjen" asks for the code, with which the payment goes through.
TEST_P(RefusedCodes, ARefusedRememberedCodeIsForgottenAndTheCodeAskedFor) {
    ASSERT_NO_FATAL_FAILURE(registerCard());
    const CardCodeOwner owner = manager->cardCodeOwner();
    const Bytes refused = leaveARefusedCode(GetParam());
    ASSERT_FALSE(refused.empty());
    const auto request = placeLoadAndPay();
    ASSERT_NO_FATAL_FAILURE(open(std::make_shared<QXSignRequestVC>(request, manager)));
    QXSignAndPayView* form = approval()->spView();
    ASSERT_EQ(form->cvcField()->textField()->textValue(), CVC::kStoredCodePlaceholder);
    ASSERT_FALSE(form->showCVCStoreOption());

    typeInto("pinTextField", kPin);
    ASSERT_TRUE(harness->tap("okButton"));
    ASSERT_TRUE(waitFor([&] { return harness->shownPopup().has_value(); }))
        << "waited for the refusal of the code";
    EXPECT_EQ(harness->shownPopup()->message,
              "Sikkerhetskoden kan ikke brukes. Tast den inn på nytt.");
    EXPECT_EQ(placed().encryptedCvc, refused);
    EXPECT_NE(placed().state, PlacedSignRequest::State::Approved);
    EXPECT_FALSE(CVC::storedEncryptedCVC(owner, kShownCard, kExpiry));
    ASSERT_TRUE(harness->pressPopupButton("OK"));
    settle();
    EXPECT_EQ(form->cvcField()->textField()->textValue(), "");
    EXPECT_TRUE(form->showCVCStoreOption());
    EXPECT_TRUE(harness->find("rememberButton"));
    EXPECT_EQ(form->okButton()->title(), "Prøv igjen");
    snapshot("code-asked-again");

    typeInto("cvcTextField", "123");
    typeInto("pinTextField", kPin);
    ASSERT_TRUE(harness->tap("Prøv igjen"));
    // A refusal shows its alert: the wait ends there too.
    ASSERT_NO_FATAL_FAILURE(waitForTheApproval());
    EXPECT_EQ(placed().cvc2, "123");
    EXPECT_TRUE(placed().encryptedCvc.empty());
}

// The binary service refuses a pushed payment's commit whose remembered code it cannot open:
// the code goes, whichever it was, and the next payment asks for the code.
TEST_P(RefusedCodes, ACommitRefusedForItsRememberedCodeForgetsIt) {
    ASSERT_NO_FATAL_FAILURE(registerCard());
    const CardCodeOwner owner = manager->cardCodeOwner();
    ASSERT_FALSE(leaveARefusedCode(GetParam()).empty());
    const std::string refused = openPushedPaymentReadingTheCard();
    ASSERT_FALSE(refused.empty());
    ASSERT_EQ(approval()->spView()->cvcField()->textField()->textValue(),
              CVC::kStoredCodePlaceholder);
    typeInto("pinTextField", kPin);
    ASSERT_TRUE(harness->tap("okButton"));
    ASSERT_TRUE(waitFor([&] { return harness->shownPopup().has_value(); }))
        << "waited for the commit's answer";
    EXPECT_EQ(harness->shownPopup()->message, "Tjenesten forstod ikke forespørselen.");
    EXPECT_EQ(env->service().assignment(refused)->state, devserver::Assignment::State::Pending);
    EXPECT_FALSE(CVC::storedEncryptedCVC(owner, kShownCard, kExpiry));
    ASSERT_TRUE(harness->pressPopupButton("OK"));
    settle();

    const std::string next = openPushedPaymentReadingTheCard();
    ASSERT_FALSE(next.empty());
    QXSignAndPayView* form = approval()->spView();
    EXPECT_EQ(form->cvcField()->textField()->textValue(), "");
    typeInto("cvcTextField", "123");
    typeInto("pinTextField", kPin);
    ASSERT_TRUE(harness->tap("okButton"));
    // The approval and a refusal each end in an alert.
    ASSERT_TRUE(waitFor([&] { return harness->shownPopup().has_value(); }))
        << "waited for the commit's answer";
    EXPECT_EQ(harness->shownPopup()->message, "Betalingsforespørsel er sendt.");
    EXPECT_EQ(env->service().assignment(next)->state, devserver::Assignment::State::Approved);
    EXPECT_EQ(env->service().assignment(next)->cvc2, "123");
}

// A pushed payment that would remember its code, refused for a wrong PIN: the service never
// took the new code's key, so the device keeps nothing, and the next form asks for the code.
TEST_F(CardCodeTest, APushedPaymentRefusedForAWrongPinRemembersNoNewCode) {
    ASSERT_NO_FATAL_FAILURE(registerCard());
    const CardCodeOwner owner = manager->cardCodeOwner();
    const std::string refused = openPushedPaymentReadingTheCard();
    ASSERT_FALSE(refused.empty());
    QXSignAndPayView* form = approval()->spView();
    ASSERT_EQ(form->cvcField()->textField()->textValue(), "");
    typeInto("cvcTextField", "456");
    // The box is laid out on a co-branded form only, and a pushed payment's form has the
    // built-in skin, which is not: the form is ticked as the box would tick it.
    form->setShowCVCStoreOption(true);
    form->setRememberChecked(true);
    typeInto("pinTextField", "1111");
    ASSERT_TRUE(harness->tap("okButton"));
    ASSERT_TRUE(waitFor([&] { return harness->shownPopup().has_value(); }))
        << "waited for the commit's answer";
    EXPECT_EQ(harness->shownPopup()->message, "Feil PIN-kode. Prøv igjen.");
    EXPECT_EQ(env->service().assignment(refused)->state, devserver::Assignment::State::Pending);
    EXPECT_FALSE(env->service().wallet(kIdNumber)->cvcStored);
    EXPECT_FALSE(CVC::storedEncryptedCVC(owner, kShownCard, kExpiry));
    ASSERT_TRUE(harness->pressPopupButton("OK"));
    settle();

    const std::string next = openPushedPaymentReadingTheCard();
    ASSERT_FALSE(next.empty());
    form = approval()->spView();
    EXPECT_EQ(form->cvcField()->textField()->textValue(), "");
}

INSTANTIATE_TEST_SUITE_P(ByPlace, RefusedCodes, testing::Bool(), refusedName);

// A remembering load-and-pay whose answer is lost on the way: the service took the key, so
// the code written before it was sent stays, and the next payment goes with it alone. A
// wrong PIN on that payment is no refusal of the code: it stays.
TEST_F(CardCodeTest, ARememberingLoadAndPayWhoseAnswerWasLostLeavesAUsableCode) {
    ASSERT_NO_FATAL_FAILURE(registerCard());
    const CardCodeOwner owner = manager->cardCodeOwner();
    const auto first = placeLoadAndPay(25000);
    ASSERT_NO_FATAL_FAILURE(open(std::make_shared<QXSignRequestVC>(first, manager)));
    typeInto("cvcTextField", "456");
    ASSERT_TRUE(harness->tap("rememberButton"));
    typeInto("pinTextField", kPin);
    // The approval, the exchange after the establish-session one, reaches the service; its
    // answer is lost.
    devserver::Fault lost;
    lost.kind = devserver::Fault::Kind::DropConnection;
    lost.skip = 1;
    env->server().injectFault(lost);
    ASSERT_TRUE(harness->tap("okButton"));
    ASSERT_TRUE(waitFor([&] { return harness->shownPopup().has_value(); }))
        << "waited for the lost answer's alert";
    EXPECT_EQ(harness->shownPopup()->message, QXSDaruIdentityRequest::kAnswerLostText);
    const PlacedSignRequest approved = placedOf(25000);
    ASSERT_EQ(approved.state, PlacedSignRequest::State::Approved);
    ASSERT_TRUE(env->service().wallet(kIdNumber)->cvcStored) << "the service took the key";
    EXPECT_EQ(CVC::storedEncryptedCVC(owner, kShownCard, kExpiry), approved.encryptedCvc);
    ASSERT_TRUE(harness->pressPopupButton("OK"));
    settle();

    const auto next = placeLoadAndPay(12500);
    ASSERT_NO_FATAL_FAILURE(open(std::make_shared<QXSignRequestVC>(next, manager)));
    const auto codeField = [&] { return approval()->spView()->cvcField()->textField(); };
    EXPECT_EQ(codeField()->textValue(), CVC::kStoredCodePlaceholder);
    typeInto("pinTextField", "1111");
    ASSERT_TRUE(harness->tap("okButton"));
    ASSERT_TRUE(waitFor([&] { return harness->shownPopup().has_value(); }))
        << "waited for the refusal of the wrong PIN";
    EXPECT_EQ(harness->shownPopup()->message, "Feil PIN-kode. Prøv igjen.");
    EXPECT_EQ(CVC::storedEncryptedCVC(owner, kShownCard, kExpiry), approved.encryptedCvc);
    ASSERT_TRUE(harness->pressPopupButton("OK"));
    settle();
    EXPECT_EQ(codeField()->textValue(), CVC::kStoredCodePlaceholder);
    EXPECT_FALSE(approval()->spView()->showCVCStoreOption());

    typeInto("pinTextField", kPin);
    ASSERT_TRUE(harness->tap("okButton"));
    ASSERT_TRUE(waitFor([&] {
        return placedOf(12500).state == PlacedSignRequest::State::Approved ||
               harness->shownPopup().has_value();
    })) << "waited for the approval or a refusal";
    ASSERT_EQ(placedOf(12500).state, PlacedSignRequest::State::Approved)
        << (harness->shownPopup() ? harness->shownPopup()->message : "");
    EXPECT_EQ(placedOf(12500).encryptedCvc, approved.encryptedCvc);
    EXPECT_TRUE(placedOf(12500).cvcEncryptionKey.empty());
    EXPECT_EQ(placedOf(12500).cvc2, "(null)");
}

// A load-and-pay that fails before its approval reaches the service had its code refused
// by nobody: the remembered code stays, and the next attempt goes through with it.
TEST_P(LocalFailures, AFailureBeforeTheServiceKeepsTheRememberedCode) {
    ASSERT_NO_FATAL_FAILURE(registerCard());
    const CardCodeOwner owner = manager->cardCodeOwner();
    const auto kept = CVC("737").encipher();
    ASSERT_TRUE(kept);
    ASSERT_NO_FATAL_FAILURE(run([&](const std::shared_ptr<Answers>& answers) {
        manager->createWithdrawRequestWithAmount(1000, std::nullopt, kept->ciphertext, kept->key,
                                                 kPin, answers);
    }));
    ASSERT_TRUE(CVC::updateStoredCVC(kept->ciphertext, owner, kShownCard, kExpiry));
    const auto request = placeLoadAndPay();
    ASSERT_NO_FATAL_FAILURE(open(std::make_shared<QXSignRequestVC>(request, manager)));
    const auto codeField = [&] { return approval()->spView()->cvcField()->textField(); };
    ASSERT_EQ(codeField()->textValue(), CVC::kStoredCodePlaceholder);

    typeInto("pinTextField", kPin);
    {
        std::optional<ScopedRandomSource> noRandom;
        if (GetParam() == LocalFailure::UnreadableSessionReply) {
            devserver::Fault garbage;
            garbage.kind = devserver::Fault::Kind::GarbageBody;
            env->server().injectFault(garbage);
        } else {
            noRandom.emplace([](std::span<std::uint8_t>) { return false; });
        }
        ASSERT_TRUE(harness->tap("okButton"));
        ASSERT_TRUE(waitFor([&] { return harness->shownPopup().has_value(); }))
            << "waited for the failure's alert";
    }
    EXPECT_NE(harness->shownPopup()->message,
              "Sikkerhetskoden kan ikke brukes. Tast den inn på nytt.");
    EXPECT_NE(placed().state, PlacedSignRequest::State::Approved);
    EXPECT_EQ(CVC::storedEncryptedCVC(owner, kShownCard, kExpiry), kept->ciphertext);
    ASSERT_TRUE(harness->pressPopupButton("OK"));
    settle();
    EXPECT_EQ(codeField()->textValue(), CVC::kStoredCodePlaceholder);

    typeInto("pinTextField", kPin);
    ASSERT_TRUE(harness->tap("okButton"));
    ASSERT_NO_FATAL_FAILURE(waitForTheApproval());
    EXPECT_EQ(placed().encryptedCvc, kept->ciphertext);
    EXPECT_EQ(placed().cvc2, "(null)");
}

INSTANTIATE_TEST_SUITE_P(ByFailure, LocalFailures,
                         testing::Values(LocalFailure::UnreadableSessionReply,
                                         LocalFailure::NoRandomNumbers),
                         localFailureName);
