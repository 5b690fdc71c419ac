#include <QLabel>
#include <filesystem>

#include "ApprovalTest.h"
#include "DataBaseManager.h"
#include "ErrorHandler.h"
#include "FingerprintToken.h"
#include "HttpServer.h"
#include "NavigationController.h"
#include "QXColors.h"
#include "QXKeychainUtils.h"
#include "QXPasscodeField.h"
#include "QXUIUtil.h"
#include "ResourceNames.h"
#include "SandboxFolders.h"
#include "SettingsManager.h"
#include "UserManager.h"
#include "View.h"
#include "catalogue/IdentificationMessages.h"
#include "catalogue/SessionMessages.h"

using devserver::Assignment;
using Lines = std::vector<std::string>;

namespace {

constexpr const char* kServiceText = "Tekst fra tjenesten";

bool parkedRequestExists() {
    return std::filesystem::exists(SandboxFolders::documents() / "signingrequest.json");
}

bool tokenStored() {
    return FingerprintToken::stored().has_value();
}

}  // namespace

// What the 2cc screen does with each answer of the service to a PIN approval. The holder
// is removed only on the service's word and after they have read why.
TEST_F(ApprovalTest, EachErrorOfThePinApprovalGetsItsReaction) {
    struct Case {
        std::int32_t code;
        // The text under the PIN field, or none.
        std::optional<std::string> errorText;
        // The alert's title and text, or none.
        std::optional<std::pair<std::string, std::string>> alert;
        bool reEnrolment;
    };
    const std::string blocked = IdentificationVC::kPinBlockedText;
    const Case cases[] = {
        {2, kServiceText, std::nullopt, false},
        {140, kServiceText, std::nullopt, false},
        {141, kServiceText, std::nullopt, false},
        {3, std::nullopt, std::pair<std::string, std::string>{"", blocked}, false},
        {46, std::nullopt,
         std::pair<std::string, std::string>{"Bekreft din identitet",
                                             "Du må bekrefte din identitet for å gå videre"},
         true},
        {137, std::nullopt, std::nullopt, false},
        {99, std::nullopt, std::pair<std::string, std::string>{"", kServiceText}, false},
    };
    ASSERT_NO_FATAL_FAILURE(storeFingerprintToken());
    FingerprintToken::setChoice(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        auto screen = openPushed();
        ASSERT_TRUE(screen);
        ASSERT_TRUE(waitFor([&] { return screen->signRequest() != nullptr; }));
        settle();
        env.service().failNext(VazaMid2Commit2ccReqMsg::kType, c.code, "ERROR", kServiceText);
        ASSERT_NO_FATAL_FAILURE(approveWithPin());
        ASSERT_TRUE(waitFor([&] { return !screen->activityIndicator()->isAnimating(); }));
        settle(0.05);
        if (c.code == 2) snapshot("2cc-wrong-pin");
        settle(1.5);

        const auto popup = ui->shownPopup();
        if (c.alert) {
            ASSERT_TRUE(popup);
            EXPECT_EQ(popup->title, c.alert->first);
            EXPECT_EQ(popup->message, c.alert->second);
        } else {
            EXPECT_FALSE(popup) << popup->message;
        }
        if (c.errorText) {
            EXPECT_EQ(screen->errorMessageLabel()->text().toStdString(), *c.errorText);
            EXPECT_EQ(ui::alpha(screen->errorMessageLabel()), 1.0);
            EXPECT_EQ(screen->passcodeField()->dotColor(), QXColors::qxBlueColor());
        }
        EXPECT_EQ(screen->passcodeField()->passcode(), "");
        // The PIN counts as sent again only after an error under the field.
        EXPECT_EQ(screen->requestWithPinCode(), !c.errorText.has_value());
        // The holder stays enrolled until they confirm.
        EXPECT_EQ(UserManager::sharedManager()->numberOfUsers(), 1u);
        EXPECT_EQ(parkedRequestExists(), c.reEnrolment);
        EXPECT_EQ(tokenStored(), c.code != 137);
        if (c.errorText) {
            // Typing again takes the error away and keeps the digit typed.
            ASSERT_TRUE(ui->type("5"));
            settle(0.5);
            EXPECT_EQ(ui::alpha(screen->errorMessageLabel()), 0.0);
            EXPECT_EQ(screen->passcodeField()->passcode(), "5");
        }
        if (c.code == 3) {
            EXPECT_EQ(popup->buttons, Lines{"Fortsett"});
            ASSERT_TRUE(ui->pressPopupButton("Fortsett"));
            ASSERT_TRUE(waitForTop("SelfServiceVC"));
            EXPECT_TRUE(screen->wentToSelfService());
        } else if (c.reEnrolment) {
            snapshot("2cc-confirm-identity");
            ASSERT_TRUE(ui->pressPopupButton("OK"));
            settle();
            EXPECT_EQ(UserManager::sharedManager()->numberOfUsers(), 0u);
            EXPECT_EQ(topName(), "QXFirstActivationVC");
            return;  // The holder is gone: the table ends here.
        } else if (popup) {
            ASSERT_TRUE(ui->pressPopupButton("OK"));
        }
        if (c.code == 137) {
            ASSERT_NO_FATAL_FAILURE(storeFingerprintToken());
        }
        FingerprintToken::setChoice(false);
        homeNavigation->dismissViewController(false);
        settle();
    }
}

// The identity to confirm with the removal refused by the store (the record of the scrub
// that must follow it cannot be written): the holder is told and stays, no enrolment starts
// beside the record kept, the assignment is not left parked for one, and the screen's
// "Avbryt" leads home.
TEST_F(ApprovalTest, ARefusedRemovalIsSaidStartsNoEnrolmentAndTheScreenCanBeLeft) {
    auto screen = openPushed();
    ASSERT_TRUE(screen);
    ASSERT_TRUE(waitFor([&] { return screen->signRequest() != nullptr; }));
    settle();
    env.service().failNext(VazaMid2Commit2ccReqMsg::kType, 46, "ERROR", kServiceText);
    ASSERT_NO_FATAL_FAILURE(approveWithPin());
    ASSERT_TRUE(waitFor([&] { return ui->shownPopup().has_value(); }));
    EXPECT_EQ(ui->shownPopup()->title, "Bekreft din identitet");
    const std::filesystem::path record = DataBaseManager::storePath().string() + "-scrub";
    ASSERT_TRUE(std::filesystem::create_directory(record));
    ASSERT_TRUE(ui->pressPopupButton("OK"));
    settle();
    ASSERT_TRUE(ui->shownPopup()) << "the failed removal was not said";
    EXPECT_EQ(ui->shownPopup()->message, QXUIUtil::kRemovalFailedText);
    EXPECT_EQ(UserManager::sharedManager()->numberOfUsers(), 1u);
    EXPECT_FALSE(parkedRequestExists());
    snapshot("2cc-removal-refused");
    ASSERT_TRUE(ui->pressPopupButton("OK"));
    settle();
    EXPECT_EQ(topName(), "IdentificationVC");
    EXPECT_TRUE(screen->cancelButton()->isEnabled());

    ASSERT_TRUE(ui->tap("Avbryt"));
    EXPECT_TRUE(waitFor([&] { return topName() == "ApprovalHomeScreen"; }))
        << "waited for the flow to close; top: " << topName();
    EXPECT_EQ(UserManager::sharedManager()->numberOfUsers(), 1u);
    ASSERT_TRUE(std::filesystem::remove(record));
}

TEST_F(ApprovalTest, AWrongPinAfterATouchIdApprovalAsksToConfirmTheIdentityFirst) {
    ASSERT_NO_FATAL_FAILURE(storeFingerprintToken());
    auto screen = openPushed();
    ASSERT_TRUE(screen);
    ASSERT_TRUE(waitFor([&] { return biometrics->hasPendingEvaluation(); }));
    env.service().failNext(VazaMid2Commit2ccReqMsg::kType, 2, "ERROR", kServiceText);
    biometrics->answer(true);
    ASSERT_TRUE(waitFor([&] { return ui->shownPopup().has_value(); }));
    settle();
    EXPECT_EQ(ui->shownPopup()->title, "Bekreft din identitet");
    EXPECT_EQ(screen->errorMessageLabel()->text().toStdString(), kServiceText);
    EXPECT_TRUE(parkedRequestExists());
    EXPECT_EQ(UserManager::sharedManager()->numberOfUsers(), 1u);
}

TEST_F(ApprovalTest, WithoutAnAssignmentThePinIsNotSentAndNobodyIsRemoved) {
    // A payload that gives no request: nothing to commit.
    auto screen = std::make_shared<IdentificationVC>();
    screen->setIdentificationType(IdentificationBaseVC::kType2ccPayload);
    screen->setCc2RequestString(std::string());
    present(screen);
    ASSERT_NO_FATAL_FAILURE(approveWithPin());
    settle(1.5);
    EXPECT_FALSE(ui->shownPopup());
    EXPECT_EQ(screen->errorMessageLabel()->text().toStdString(), "Du har ingen ventende oppdrag");
    EXPECT_FALSE(parkedRequestExists());
    EXPECT_EQ(UserManager::sharedManager()->numberOfUsers(), 1u);
    EXPECT_FALSE(screen->activityIndicator()->isAnimating());
}

TEST_F(ApprovalTest, TouchIdIsPressedWithoutAFingerprintApproval) {
    FingerprintToken::setChoice(true);
    auto screen = openPushed();
    ASSERT_TRUE(screen);
    ASSERT_TRUE(waitFor([&] { return screen->signRequest() != nullptr; }));
    settle();
    // Not offered without a token...
    EXPECT_TRUE(ui::isHidden(screen->touchIdButton()));
    // ...and refused when pressed all the same.
    screen->didPressTouchIdButton(nullptr);
    settle(0.3);
    ASSERT_TRUE(ui->shownPopup());
    EXPECT_EQ(ui->shownPopup()->message, "TouchId er ikke aktivert");
    EXPECT_FALSE(biometrics->hasPendingEvaluation());
}

// The connection closes once the approval has gone out, with no answer: the service may have
// taken it, so the window says that it does not know yet, not that the network failed (an
// approval that never left still brings the no-connection screen), and nothing stays busy.
TEST_F(ApprovalTest, WithTheAnswerLostNothingStaysBusyAndTheOutcomeIsNotKnownYet) {
    auto screen = openPushed();
    ASSERT_TRUE(screen);
    ASSERT_TRUE(waitFor([&] { return screen->signRequest() != nullptr; }));
    settle();
    devserver::Fault drop;
    drop.kind = devserver::Fault::Kind::DropConnection;
    drop.remaining = 1;
    env.server().injectFault(drop);
    ASSERT_NO_FATAL_FAILURE(approveWithPin());
    ASSERT_TRUE(waitFor([&] { return ui->shownPopup().has_value(); }));
    EXPECT_EQ(ui->shownPopup()->message, IdentificationVC::kOutcomeNotKnownYetText);
    EXPECT_NE(ui->presentedChain().back(), "QXNoConnectionViewController");
    EXPECT_FALSE(screen->activityIndicator()->isAnimating());
    EXPECT_TRUE(screen->cancelButton()->isEnabled());
    EXPECT_TRUE(screen->forgetButton()->isEnabled());
    EXPECT_EQ(UserManager::sharedManager()->numberOfUsers(), 1u);
}

TEST_F(ApprovalTest, OnSmallPhonesThePictureGivesWayAndTheButtonIs48High) {
    for (const int height : {568, 480}) {
        SCOPED_TRACE(height);
        restartOn(UiHarness::phone(height));
        auto screen = openPushed();
        ASSERT_TRUE(screen);
        ASSERT_TRUE(waitFor([&] { return screen->signRequest() != nullptr; }));
        settle();
        EXPECT_EQ(screen->deviceType(), height == 568 ? 2 : 1);
        EXPECT_FALSE(screen->profileImageView());
        EXPECT_FALSE(screen->activityIndicator());
        EXPECT_EQ(screen->actionButton()->height(), 48);
        ASSERT_TRUE(ui->type("93"));
        settle(0.3);
        snapshot("2cc-pin-" + std::to_string(height));
        ASSERT_TRUE(ui->type("71"));
        settle(0.3);
        ASSERT_TRUE(ui->tap("Bekreft"));
        ASSERT_TRUE(waitForTop("IdSuccessVC"));
        snapshot("2cc-result-" + std::to_string(height));
        homeNavigation->dismissViewController(false);
        settle();
    }
}

TEST_F(ApprovalTest, APinOfTheWrongFormIsNotSentAndDoesNotCountAsSent) {
    auto screen = openPushed();
    ASSERT_TRUE(screen);
    ASSERT_TRUE(waitFor([&] { return screen->signRequest() != nullptr; }));
    settle();
    ASSERT_TRUE(ui->type("12"));
    settle(0.3);
    // The controls come back on after a failure, the button too, whatever was typed.
    screen->enableUI();
    ASSERT_TRUE(ui->tap("Bekreft"));
    settle();
    ASSERT_TRUE(ui->shownPopup());
    EXPECT_EQ(ui->shownPopup()->message, "Tast inn din PIN-kode");
    EXPECT_FALSE(screen->requestWithPinCode());
    EXPECT_EQ(lastAssignment().state, Assignment::State::Pending);
}

// A refusal other than a wrong PIN ends the assignment's exchange: the next PIN is not left
// waiting for a reply that cannot come, the person reads that no assignment waits, and the
// screen is usable.
TEST_F(ApprovalTest, APinAfterARefusalThatEndedTheExchangeIsToldThereIsNoAssignment) {
    auto screen = openPushed();
    ASSERT_TRUE(screen);
    ASSERT_TRUE(waitFor([&] { return screen->signRequest() != nullptr; }));
    settle();
    env.service().failNext(VazaMid2Commit2ccReqMsg::kType, 99, "ERROR", kServiceText);
    ASSERT_NO_FATAL_FAILURE(approveWithPin());
    ASSERT_TRUE(waitFor([&] { return ui->shownPopup().has_value(); }));
    ASSERT_TRUE(ui->pressPopupButton("OK"));
    settle(1.5);

    ASSERT_NO_FATAL_FAILURE(approveWithPin());
    settle(0.3);
    EXPECT_FALSE(screen->activityIndicator()->isAnimating());
    EXPECT_TRUE(ui->find(ErrorHandler::kNoPendingAssignmentText));
    // The refusal stands: nothing else reached the service.
    EXPECT_EQ(lastAssignment().state, Assignment::State::Pending);
}

// After a wrong PIN the person types the PIN again and the right one approves, on a pushed
// and on a pending assignment: the screen fetches the assignment again for a fresh challenge,
// so this holds whether the service keeps the challenge after a wrong PIN or uses it up.
TEST_F(ApprovalTest, TheRightPinAfterAWrongOneApprovesTheAssignment) {
    for (const bool kept : {true, false}) {
        env.service().setChallengeKeptAfterWrongPin(kept);
        for (const bool pending : {false, true}) {
            SCOPED_TRACE(std::string(pending ? "pending" : "pushed") +
                         (kept ? ", challenge kept" : ", challenge used"));
            auto screen = pending ? openPending() : openPushed();
            ASSERT_TRUE(screen);
            ASSERT_TRUE(waitFor([&] { return screen->signRequest() != nullptr; }));
            settle();
            const auto commits = [&] {
                std::size_t count = 0;
                for (const auto& operation : env.service().verifiedOperations()) {
                    if (operation.type == VazaMid2Commit2ccReqMsg::kType) ++count;
                }
                return count;
            };
            const std::size_t commitsBefore = commits();

            ASSERT_NO_FATAL_FAILURE(approveWithPin("1111"));
            ASSERT_TRUE(waitFor([&] { return !screen->activityIndicator()->isAnimating(); }));
            settle(0.15);
            EXPECT_EQ(screen->passcodeField()->dotColor(), QXColors::qxRedColor());
            settle(1.5);
            EXPECT_FALSE(ui->shownPopup());
            EXPECT_EQ(screen->errorMessageLabel()->text().toStdString(),
                      "Feil PIN-kode. Prøv igjen.");
            EXPECT_EQ(screen->passcodeField()->passcode(), "");
            EXPECT_EQ(screen->passcodeField()->dotColor(), QXColors::qxBlueColor());
            EXPECT_EQ(holder().pinTries, 1);
            EXPECT_EQ(lastAssignment().state, Assignment::State::Pending);
            // The holder is not sent to re-enrolment for a PIN they typed.
            EXPECT_FALSE(parkedRequestExists());
            if (!pending && kept) snapshot("2cc-wrong-pin-again");

            ASSERT_NO_FATAL_FAILURE(approveWithPin());
            ASSERT_TRUE(waitForTop("IdSuccessVC"))
                << screen->errorMessageLabel()->text().toStdString();
            EXPECT_EQ(lastAssignment().state, Assignment::State::Approved);
            EXPECT_EQ(lastAssignment().answer, Assignment::Answer::HolderPin);
            EXPECT_EQ(commits(), commitsBefore + 1);
            EXPECT_EQ(holder().pinTries, 0);
            EXPECT_EQ(UserManager::sharedManager()->numberOfUsers(), 1u);
            EXPECT_FALSE(screen->holdsPendingDecision());
            homeNavigation->dismissViewController(false);
            settle();
        }
    }
}

// "Avbryt" after a wrong PIN cancels the assignment with the service, on the assignment
// fetched again, even where the wrong PIN used its challenge up.
TEST_F(ApprovalTest, CancelAfterAWrongPinCancelsTheAssignmentWithTheService) {
    env.service().setChallengeKeptAfterWrongPin(false);
    auto screen = openPushed();
    ASSERT_TRUE(screen);
    ASSERT_TRUE(waitFor([&] { return screen->signRequest() != nullptr; }));
    settle();
    ASSERT_NO_FATAL_FAILURE(approveWithPin("1111"));
    ASSERT_TRUE(waitFor([&] { return !screen->errorMessageLabel()->text().isEmpty(); }))
        << "waited for the wrong PIN's answer";
    settle(1.5);

    ASSERT_TRUE(ui->tap("Avbryt"));
    ASSERT_TRUE(waitFor([&] { return lastAssignment().state == Assignment::State::Cancelled; }))
        << "waited for the service to record the cancellation";
    ASSERT_TRUE(waitFor([&] { return topName() == "ApprovalHomeScreen"; }))
        << "waited for the flow to close; top: " << topName();
    EXPECT_EQ(lastAssignment().answer, Assignment::Answer::PlaceholderPin);
    EXPECT_EQ(UserManager::sharedManager()->numberOfUsers(), 1u);
}

// A fetch again that the service refuses takes the held PIN with it; the person reads why
// and nothing is approved.
TEST_F(ApprovalTest, AFailedFetchAfterAWrongPinDropsTheHeldPin) {
    auto screen = openPending();
    ASSERT_TRUE(screen);
    ASSERT_TRUE(waitFor([&] { return screen->signRequest() != nullptr; }));
    settle();
    ASSERT_NO_FATAL_FAILURE(approveWithPin("1111"));
    ASSERT_TRUE(waitFor([&] { return !screen->errorMessageLabel()->text().isEmpty(); }))
        << "waited for the wrong PIN's answer";
    settle(1.5);

    env.service().failNext(VazaMid2EstablishSmsSessionAndCreateChallengeReqMsg::kType, 99, "ERROR",
                           kServiceText);
    ASSERT_NO_FATAL_FAILURE(approveWithPin());
    ASSERT_TRUE(waitFor([&] { return ui->shownPopup().has_value(); }))
        << "waited for the refusal of the fetch";
    EXPECT_EQ(ui->shownPopup()->message, kServiceText);
    EXPECT_FALSE(screen->holdsPendingDecision());
    EXPECT_FALSE(screen->activityIndicator()->isAnimating());
    EXPECT_EQ(lastAssignment().state, Assignment::State::Pending);
    EXPECT_EQ(holder().pinTries, 1);
    ASSERT_TRUE(ui->pressPopupButton("OK"));
    settle();

    // The next PIN fetches again and approves.
    ASSERT_NO_FATAL_FAILURE(approveWithPin());
    ASSERT_TRUE(waitForTop("IdSuccessVC"));
    EXPECT_EQ(lastAssignment().state, Assignment::State::Approved);
}

TEST_F(ApprovalTest, ThreeWrongPinsEndInThePinBlockedAlert) {
    auto screen = openPushed();
    ASSERT_TRUE(screen);
    ASSERT_TRUE(waitFor([&] { return screen->signRequest() != nullptr; }));
    settle();
    for (int tries = 1; tries <= 2; ++tries) {
        ASSERT_NO_FATAL_FAILURE(approveWithPin("1111"));
        ASSERT_TRUE(waitFor([&] { return holder().pinTries == tries; }));
        ASSERT_TRUE(waitFor([&] { return !screen->activityIndicator()->isAnimating(); }));
        settle(1.5);
        EXPECT_FALSE(ui->shownPopup());
        EXPECT_EQ(screen->errorMessageLabel()->text().toStdString(), "Feil PIN-kode. Prøv igjen.");
    }
    ASSERT_NO_FATAL_FAILURE(approveWithPin("1111"));
    ASSERT_TRUE(waitFor([&] { return ui->shownPopup().has_value(); }));
    settle();
    const auto popup = ui->shownPopup();
    ASSERT_TRUE(popup);
    EXPECT_EQ(popup->message, IdentificationVC::kPinBlockedText);
    EXPECT_EQ(popup->buttons, Lines{"Fortsett"});
    EXPECT_EQ(holder().pinTries, 3);
    EXPECT_EQ(screen->passcodeField()->passcode(), "");
    EXPECT_EQ(lastAssignment().state, Assignment::State::Pending);
    EXPECT_EQ(UserManager::sharedManager()->numberOfUsers(), 1u);
    snapshot("2cc-pin-blocked");
    ASSERT_TRUE(ui->pressPopupButton("Fortsett"));
    ASSERT_TRUE(waitForTop("SelfServiceVC"));
}
