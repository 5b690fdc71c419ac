// The approval screen's failures against the simulated service: a device the service no
// longer trusts, a blocked PIN, and the fingerprint approval with its rejected token.

#include <algorithm>
#include <filesystem>

#include "Base64.h"
#include "CVC.h"
#include "CommonUtil.h"
#include "DataBaseManager.h"
#include "DazodozRozodeVazAppDelegate.h"
#include "FingerprintToken.h"
#include "NavigationController.h"
#include "QXKeychainUtils.h"
#include "QXLabeledTextField.h"
#include "QXSPassive2ccRequest.h"
#include "QXSignRequest.h"
#include "QXSignRequestVC.h"
#include "QXUIUtil.h"
#include "ResourceNames.h"
#include "SettingsManager.h"
#include "SignRequestTest.h"
#include "UserDefaults.h"
#include "UserManager.h"
#include "ViewController.h"

namespace {

using devserver::PlacedSignRequest;
using devserver::SignRequestOrder;

constexpr std::uint8_t kVerifyMid = 138;
constexpr std::uint8_t kCommit2cc = 113;
constexpr std::uint8_t kEstablishSession = 57;

// An enrolled phone showing the approval screen as its openers show it.
class SignRequestFailures : public SignRequestTest {
  protected:
    void SetUp() override {
        SignRequestTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(showEnrolledPhone());
    }

    std::shared_ptr<QXSignRequest> webRequest(const SignRequestOrder& order) {
        auto loaded = std::make_shared<LoadedRequest>();
        auto request =
            QXSignRequest::initWithString(identification().placeWebRequest(kWebHost, order), loaded,
                                          &LoadedRequest::requestLoaded);
        EXPECT_TRUE(waitFor([&] { return loaded->done; }));
        return request;
    }
    void open(const std::shared_ptr<QXSignRequestVC>& screen) {
        root->presentViewController(ui::NavigationController::withRoot(screen), true);
        settle();
    }
    // A 75 kr payment assignment for the holder, opened on the approval screen as its push
    // would open it; its request id, empty when the service made none.
    std::string openPushedPayment() {
        devserver::AssignmentOrder order;
        order.type = devserver::Assignment::kPayment;
        order.text = "Betal 75,00 kr til Butikken";
        order.amount = 7500;
        const auto issued = env->service().createAssignment(kIdNumber, order);
        EXPECT_TRUE(issued);
        if (!issued) return {};
        const std::string hex = CommonUtil::hexifiedString(
            dataFromBase64EncodedString(issued->payload).value_or(Bytes()));
        open(QXSignRequestVC::initWithCC2Request(hex, manager, true));
        return issued->requestId;
    }
    bool popupShown() {
        return waitFor([&] { return harness->shownPopup().has_value(); });
    }
};

}  // namespace

TEST_F(SignRequestFailures, AnUntrustedDeviceParksTheRequestAndEnrolsAgainOnlyWhenAsked) {
    const CardCodeOwner owner = manager->cardCodeOwner();
    ASSERT_TRUE(
        CVC::updateStoredCVC(Bytes{1, 2, 3, 4, 5, 6, 7, 8}, owner, "************1234", "12/29"));
    const auto request = webRequest(SignRequestOrder{});
    ASSERT_TRUE(request->valid);
    // The enrolment check, which the person did not sign, is refused with error 2.
    env->service().failNext(kVerifyMid, 2, "SignatureFailed", "Signaturen kunne ikke verifiseres.");
    open(std::make_shared<QXSignRequestVC>(request, manager));
    ASSERT_TRUE(popupShown());
    const auto popup = *harness->shownPopup();
    EXPECT_EQ(popup.tag, QXSignRequestVC::kAlertReidentify);
    EXPECT_EQ(popup.title, "Bekreft din identitet");
    EXPECT_EQ(popup.message, "Du må bekrefte din identitet for å gå videre");
    snapshot("reidentify");
    // Parked, and the user is still there until the enrolment really starts.
    const auto parked =
        DazodozRozodeVazAppDelegate::documentsPath() / QXSignRequestVC::kReenrolmentFile;
    EXPECT_TRUE(std::filesystem::exists(parked));
    EXPECT_EQ(UserManager::sharedManager()->numberOfUsers(), 1u);

    ASSERT_TRUE(harness->pressPopupButton("OK"));
    ASSERT_TRUE(waitFor([&] { return chain().back() == "QXFirstActivationVC"; }))
        << testing::PrintToString(chain());
    EXPECT_EQ(UserManager::sharedManager()->numberOfUsers(), 0u);
    // The person's remembered codes went with them; the request waits in its file.
    EXPECT_FALSE(CVC::storedEncryptedCVC(owner, "************1234", "12/29"));
    const auto back =
        QXSignRequest::initWithFilename(QXSignRequestVC::kReenrolmentFile, std::nullopt);
    EXPECT_TRUE(back->valid);
    EXPECT_EQ(back->challenge, request->challenge);
}

TEST_F(SignRequestFailures, ABlockedPinLeadsToSelfService) {
    const auto request = webRequest(SignRequestOrder{});
    open(std::make_shared<QXSignRequestVC>(request, manager));
    ASSERT_TRUE(waitForForm());
    // Two wrong PINs are told; the third blocks the PIN, whose alert goes on to
    // self-service.
    for (int attempt = 0; attempt < 3; ++attempt) {
        typeInto("pinTextField", "1111");
        ASSERT_TRUE(harness->tap("okButton"));
        ASSERT_TRUE(popupShown()) << attempt;
        if (attempt < 2) {
            ASSERT_TRUE(harness->pressPopupButton("OK"));
            settle();
        }
    }
    EXPECT_EQ(harness->shownPopup()->message,
              "Din PIN-kode er blokkert. Gå til selvbetjening for å opprette ny.");
    ASSERT_TRUE(harness->pressPopupButton("Fortsett"));
    ASSERT_TRUE(waitFor([&] {
        const auto navigation = harness->visibleNavigationController();
        return navigation && navigation->topViewController()->className() == "SelfServiceVC";
    })) << testing::PrintToString(harness->navigationStack());
    EXPECT_EQ(identification().placedRequests().front().state, PlacedSignRequest::State::Pending);
    // The enrolment check of the next opening says the PIN is blocked: self-service.
    const auto again = webRequest(SignRequestOrder{});
    root->dismissViewController(false);
    settle();
    open(std::make_shared<QXSignRequestVC>(again, manager));
    ASSERT_TRUE(waitFor([&] {
        const auto navigation = harness->visibleNavigationController();
        return navigation && navigation->topViewController()->className() == "SelfServiceVC";
    })) << testing::PrintToString(harness->navigationStack());
}

namespace {

// Fetches the holder's pending assignment as a screen's poll does.
class AssignmentPoll : public QXSRequestDelegate {
  public:
    void requestCallBack(const std::shared_ptr<VazaMsg>&) override {}
    void responseError(const std::optional<std::string>&, const std::optional<std::string>&,
                       std::int32_t code) override {
        codes.push_back(code);
    }
    void passive2ccRequest(const std::shared_ptr<QXSRequest>& found,
                           const std::shared_ptr<QXSignRequest>& sign) override {
        request = found;
        signRequest = sign;
    }
    std::shared_ptr<QXSRequest> request;
    std::shared_ptr<QXSignRequest> signRequest;
    std::vector<std::int32_t> codes;
};

}  // namespace

TEST_F(SignRequestFailures, TheFingerprintApprovesAPendingAssignmentAndARejectedTokenIsForgotten) {
    const auto token = env->service().issueFingerprintToken(kIdNumber);
    ASSERT_TRUE(token);
    ASSERT_TRUE(QXKeychainUtils::storeData(*token, names::keychain::kTouchIdAccount,
                                           names::keychain::kTouchIdService, true));
    SettingsManager::setTouchIdEnabled(true);

    // Places an assignment and opens the screen for it as a screen that found it does.
    const auto openAssignment = [&](std::string& requestId) {
        devserver::AssignmentOrder order;
        order.text = "Logg inn hos Butikken";
        const auto issued = env->service().createAssignment(kIdNumber, order);
        ASSERT_TRUE(issued);
        requestId = issued->requestId;
        auto poll = std::make_shared<AssignmentPoll>();
        manager->createPassive2ccRequestWithDelegate(poll);
        ASSERT_TRUE(waitFor([&] { return poll->request != nullptr; }))
            << testing::PrintToString(poll->codes);
        auto screen = QXSignRequestVC::initWithPassive2ccRequest(
            std::dynamic_pointer_cast<QXSPassive2ccRequest>(poll->request), poll->signRequest,
            manager);
        poll->request->setDelegate(screen);
        if (root->presentedViewController()) {
            root->dismissViewController(false);
            settle();
        }
        open(screen);
        ASSERT_TRUE(waitForForm());
    };
    const auto state = [&](const std::string& requestId) {
        return env->service().assignment(requestId).value_or(devserver::Assignment{});
    };

    // The fingerprint is asked for at once, and approves.
    std::string first;
    ASSERT_NO_FATAL_FAILURE(openAssignment(first));
    ASSERT_TRUE(biometrics->hasPendingEvaluation());
    EXPECT_EQ(biometrics->reasons.back(), "Bruk fingeravtrykk for å logge inn");
    biometrics->answer(true);
    ASSERT_TRUE(
        waitFor([&] { return state(first).state == devserver::Assignment::State::Approved; }));
    EXPECT_EQ(state(first).answer, devserver::Assignment::Answer::FingerprintToken);
    ASSERT_TRUE(popupShown());
    ASSERT_TRUE(harness->pressPopupButton("OK"));
    settle();

    // A token the service rejects is forgotten without a word; the PIN approves instead.
    std::string second;
    ASSERT_NO_FATAL_FAILURE(openAssignment(second));
    env->service().failNext(kCommit2cc, 137, "TokenRejected", "Fingeravtrykket ble avvist.");
    ASSERT_TRUE(biometrics->hasPendingEvaluation());
    biometrics->answer(true);
    ASSERT_TRUE(waitFor([&] { return !FingerprintToken::stored(); }));
    settle();
    EXPECT_FALSE(harness->shownPopup());
    typeInto("pinTextField", kPin);
    ASSERT_TRUE(harness->tap("OK"));
    ASSERT_TRUE(
        waitFor([&] { return state(second).state == devserver::Assignment::State::Approved; }));
    EXPECT_EQ(state(second).answer, devserver::Assignment::Answer::HolderPin);
}

// Both roads to a new enrolment with the removal refused by the store (the record of the
// scrub that must follow it cannot be written): the person is told and stays with their
// remembered codes, no enrolment starts beside the record kept, the request is not left
// parked for one, and the screen's ways on still lead on.
TEST_F(SignRequestFailures, ARefusedRemovalIsSaidStartsNoEnrolmentAndTheRequestGoesOn) {
    struct Road {
        const char* name;
        // Opens the request and answers so that the enrolment is asked for.
        std::function<void()> ask;
        const char* button;
        // Takes the request on once the person is left on the form.
        std::function<void()> goOn;
    };
    const auto parked =
        DazodozRozodeVazAppDelegate::documentsPath() / QXSignRequestVC::kReenrolmentFile;
    std::string pending;
    const Road roads[] = {
        {"untrusted device on a web request",
         [&] {
             const auto request = webRequest(SignRequestOrder{});
             ASSERT_TRUE(request->valid);
             env->service().failNext(kVerifyMid, 2, "SignatureFailed",
                                     "Signaturen kunne ikke verifiseres.");
             open(std::make_shared<QXSignRequestVC>(request, manager));
             ASSERT_TRUE(popupShown());
             EXPECT_EQ(harness->shownPopup()->tag, QXSignRequestVC::kAlertReidentify);
         },
         "OK",
         [&] {
             ASSERT_TRUE(harness->tap("Tilbake"));
             EXPECT_TRUE(waitFor([&] {
                 return identification().placedRequests().front().state ==
                        PlacedSignRequest::State::Cancelled;
             })) << "waited for the service to record the cancel";
             ASSERT_TRUE(waitFor([&] { return chain().back() == "SignRequestMessageVC"; }))
                 << testing::PrintToString(chain());
             settle();
             // Its "Lukk", from the computer's keyboard.
             harness->pressKey(Qt::Key_Escape);
             EXPECT_TRUE(waitFor([&] { return chain().size() == 1; }))
                 << testing::PrintToString(chain());
         }},
        {"wrong PIN on a pending assignment",
         [&] {
             devserver::AssignmentOrder order;
             order.text = "Logg inn hos Butikken";
             const auto issued = env->service().createAssignment(kIdNumber, order);
             ASSERT_TRUE(issued);
             pending = issued->requestId;
             auto poll = std::make_shared<AssignmentPoll>();
             manager->createPassive2ccRequestWithDelegate(poll);
             ASSERT_TRUE(waitFor([&] { return poll->request != nullptr; }))
                 << testing::PrintToString(poll->codes);
             auto screen = QXSignRequestVC::initWithPassive2ccRequest(
                 std::dynamic_pointer_cast<QXSPassive2ccRequest>(poll->request), poll->signRequest,
                 manager);
             poll->request->setDelegate(screen);
             open(screen);
             ASSERT_TRUE(waitForForm());
             UserDefaults::standard().setInteger(names::settings::kWrongPinCounter, 1);
             env->service().failNext(kCommit2cc, 46, "WrongPin", "Feil PIN-kode. Prøv igjen.");
             typeInto("pinTextField", "1111");
             ASSERT_TRUE(harness->tap("okButton"));
             ASSERT_TRUE(popupShown());
             EXPECT_EQ(harness->shownPopup()->tag, QXSignRequestVC::kAlertWrongPinConfirmIdentity);
         },
         "Bekreft identitet",
         [&] {
             typeInto("pinTextField", kPin);
             ASSERT_TRUE(harness->tap("okButton"));
             EXPECT_TRUE(waitFor([&] {
                 const auto kept = env->service().assignment(pending);
                 return kept && kept->state == devserver::Assignment::State::Approved;
             })) << "waited for the approval";
         }},
    };
    const CardCodeOwner owner = manager->cardCodeOwner();
    const std::filesystem::path record = DataBaseManager::storePath().string() + "-scrub";
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        if (root->presentedViewController()) {
            root->dismissViewController(false);
            settle();
        }
        ASSERT_TRUE(CVC::updateStoredCVC(Bytes{1, 2, 3, 4, 5, 6, 7, 8}, owner, "************9876",
                                         "12/29"));
        ASSERT_NO_FATAL_FAILURE(road.ask());
        ASSERT_TRUE(std::filesystem::create_directory(record));
        ASSERT_TRUE(harness->pressPopupButton(road.button));
        settle();
        ASSERT_TRUE(harness->shownPopup()) << "the failed removal was not said";
        EXPECT_EQ(harness->shownPopup()->message, QXUIUtil::kRemovalFailedText);
        EXPECT_EQ(UserManager::sharedManager()->numberOfUsers(), 1u);
        EXPECT_TRUE(CVC::storedEncryptedCVC(owner, "************9876", "12/29"));
        EXPECT_FALSE(std::filesystem::exists(parked));
        std::string shot = std::string("removal-refused-") + road.name;
        std::replace(shot.begin(), shot.end(), ' ', '-');
        snapshot(shot);
        ASSERT_TRUE(harness->pressPopupButton("OK"));
        settle();
        EXPECT_EQ(chain().back(), "QXSignRequestVC") << testing::PrintToString(chain());
        ASSERT_TRUE(std::filesystem::remove(record));
        ASSERT_NO_FATAL_FAILURE(road.goOn());
        EXPECT_EQ(UserManager::sharedManager()->numberOfUsers(), 1u);
        while (harness->shownPopup()) {
            harness->pressPopupButton(0);
            settle(0.3);
        }
    }
}

TEST_F(SignRequestFailures, APushedPaymentCommitsWithTheTypedCardCode) {
    // No road of the application opens a pushed payload here; the screen takes it all the same.
    const std::string requestId = openPushedPayment();
    ASSERT_FALSE(requestId.empty());
    ASSERT_TRUE(waitForForm()) << testing::PrintToString(chain());
    const auto screen = approval();
    EXPECT_EQ(screen->signRequestType(), 3);
    EXPECT_EQ(screen->requestSource(), QXSignRequestVC::RequestSource::Cc2);
    snapshot("pushed-payment");

    // An invalid card code stops the approval before anything is sent.
    typeInto("cvcTextField", "12");
    typeInto("pinTextField", kPin);
    ASSERT_TRUE(harness->tap("okButton"));
    ASSERT_TRUE(popupShown());
    EXPECT_EQ(harness->shownPopup()->message,
              "Skriv inn en gyldig sikkerhetskode. Koden finner du på baksiden av betalingskortet");
    ASSERT_TRUE(harness->pressPopupButton("OK"));
    settle();

    screen->spView()->cvcField()->textField()->setTextValue("");
    typeInto("cvcTextField", "123");
    typeInto("pinTextField", kPin);
    ASSERT_TRUE(harness->tap("okButton"));
    ASSERT_TRUE(waitFor([&] {
        const auto kept = env->service().assignment(requestId);
        return kept && kept->state == devserver::Assignment::State::Approved;
    }));
    const auto kept = env->service().assignment(requestId);
    EXPECT_EQ(kept->cvc2, "123");
    EXPECT_EQ(kept->answer, devserver::Assignment::Answer::HolderPin);
    ASSERT_TRUE(popupShown());
    EXPECT_EQ(harness->shownPopup()->title, "Dazodoz betaling");
    EXPECT_EQ(harness->shownPopup()->message, "Betalingsforespørsel er sendt.");
}

// After a wrong PIN the approval screen fetches the assignment again and answers it with the
// next PIN, for a pushed payment and for a pending identification, whether the service keeps
// the challenge after a wrong PIN or uses it up.
TEST_F(SignRequestFailures, TheRightPinAfterAWrongOneApprovesAnAssignment) {
    for (const bool kept : {true, false}) {
        SCOPED_TRACE(kept ? "challenge kept" : "challenge used");
        env->service().setChallengeKeptAfterWrongPin(kept);
        const auto state = [&](const std::string& requestId) {
            return env->service().assignment(requestId).value_or(devserver::Assignment{});
        };
        const auto wrongPinThenRight = [&](const std::string& requestId, bool cardCode) {
            if (cardCode) typeInto("cvcTextField", "123");
            typeInto("pinTextField", "1111");
            ASSERT_TRUE(harness->tap("okButton"));
            ASSERT_TRUE(popupShown());
            EXPECT_EQ(harness->shownPopup()->message, "Feil PIN-kode. Prøv igjen.");
            EXPECT_EQ(state(requestId).state, devserver::Assignment::State::Pending);
            ASSERT_TRUE(harness->pressPopupButton("OK"));
            settle();
            if (cardCode) typeInto("cvcTextField", "123");
            typeInto("pinTextField", kPin);
            ASSERT_TRUE(harness->tap("okButton"));
            ASSERT_TRUE(waitFor(
                [&] { return state(requestId).state == devserver::Assignment::State::Approved; }));
            EXPECT_EQ(state(requestId).answer, devserver::Assignment::Answer::HolderPin);
            ASSERT_TRUE(popupShown());
        };

        const std::string pushed = openPushedPayment();
        ASSERT_FALSE(pushed.empty());
        ASSERT_TRUE(waitForForm()) << testing::PrintToString(chain());
        ASSERT_NO_FATAL_FAILURE(wrongPinThenRight(pushed, true));
        EXPECT_EQ(state(pushed).cvc2, "123");
        EXPECT_EQ(harness->shownPopup()->message, "Betalingsforespørsel er sendt.");
        ASSERT_TRUE(harness->pressPopupButton("OK"));
        settle();

        devserver::AssignmentOrder identification;
        identification.text = "Logg inn hos Butikken";
        const auto pending = env->service().createAssignment(kIdNumber, identification);
        ASSERT_TRUE(pending);
        auto poll = std::make_shared<AssignmentPoll>();
        manager->createPassive2ccRequestWithDelegate(poll);
        ASSERT_TRUE(waitFor([&] { return poll->request != nullptr; }))
            << testing::PrintToString(poll->codes);
        auto screen = QXSignRequestVC::initWithPassive2ccRequest(
            std::dynamic_pointer_cast<QXSPassive2ccRequest>(poll->request), poll->signRequest,
            manager);
        poll->request->setDelegate(screen);
        if (root->presentedViewController()) {
            root->dismissViewController(false);
            settle();
        }
        open(screen);
        ASSERT_TRUE(waitForForm());
        const std::size_t posts = env->server().requests().size();
        ASSERT_NO_FATAL_FAILURE(wrongPinThenRight(pending->requestId, false));
        // The wrong PIN's commit, the fetch again and the right PIN's commit.
        EXPECT_EQ(env->server().requests().size(), posts + 3);
        EXPECT_EQ(harness->shownPopup()->message, "Identifisering utført.");
        EXPECT_FALSE(screen->holdsPendingPin());
        ASSERT_TRUE(harness->pressPopupButton("OK"));
        settle();
        if (root->presentedViewController()) {
            root->dismissViewController(false);
            settle();
        }
    }
}

// A fetch again that the service refuses takes the PIN typed for it along: it is not kept
// until the screen goes.
TEST_F(SignRequestFailures, AFailedFetchAfterAWrongPinDropsTheTypedPin) {
    const std::string pushed = openPushedPayment();
    ASSERT_FALSE(pushed.empty());
    ASSERT_TRUE(waitForForm()) << testing::PrintToString(chain());
    typeInto("cvcTextField", "123");
    typeInto("pinTextField", "1111");
    ASSERT_TRUE(harness->tap("okButton"));
    ASSERT_TRUE(popupShown());
    ASSERT_TRUE(harness->pressPopupButton("OK"));
    settle();

    env->service().failNext(kEstablishSession, 99, "ERROR", "Tekst fra tjenesten");
    typeInto("cvcTextField", "123");
    typeInto("pinTextField", kPin);
    ASSERT_TRUE(harness->tap("okButton"));
    ASSERT_TRUE(popupShown()) << "waited for the refusal of the fetch";
    EXPECT_FALSE(approval()->holdsPendingPin());
    EXPECT_EQ(env->service().assignment(pushed)->state, devserver::Assignment::State::Pending);
}

// A token the service rejects ends a pushed assignment's exchange (only a wrong PIN leaves it
// open): the PIN typed next is not left waiting, the person reads that no assignment waits.
TEST_F(SignRequestFailures, APinAfterARejectedTokenOnAPushedPaymentIsToldThereIsNoAssignment) {
    const Bytes wrongToken(16, 0x5A);
    ASSERT_TRUE(QXKeychainUtils::storeData(wrongToken, names::keychain::kTouchIdAccount,
                                           names::keychain::kTouchIdService, true));
    ASSERT_TRUE(env->service().issueFingerprintToken(kIdNumber));
    SettingsManager::setTouchIdEnabled(true);
    const std::string requestId = openPushedPayment();
    ASSERT_FALSE(requestId.empty());
    ASSERT_TRUE(waitForForm()) << testing::PrintToString(chain());
    ASSERT_TRUE(waitFor([&] { return biometrics->hasPendingEvaluation(); }));
    biometrics->answer(true);
    // The service rejects the token; the device forgets it without a word.
    ASSERT_TRUE(waitFor([&] { return !FingerprintToken::stored(); }));
    settle();
    EXPECT_FALSE(harness->shownPopup());

    const std::size_t posts = env->server().requests().size();
    typeInto("cvcTextField", "123");
    typeInto("pinTextField", kPin);
    ASSERT_TRUE(harness->tap("okButton"));
    ASSERT_TRUE(popupShown());
    EXPECT_EQ(harness->shownPopup()->message, "Du har ingen ventende oppdrag");
    EXPECT_EQ(env->server().requests().size(), posts);
    ASSERT_TRUE(harness->pressPopupButton("OK"));
    settle();
    EXPECT_TRUE(approval()->spView()->okButton()->isEnabled());
    EXPECT_EQ(env->service().assignment(requestId)->state, devserver::Assignment::State::Pending);
}
