/*
 * Drives the approval screen from an assignment's arrival to the result or the cancelled end,
 * acting through the window as a person would: typing, tapping, pressing Escape or answering the
 * fingerprint prompt. A test opens the screen by a push or from the home screen and waits until
 * the assignment or a follow-up screen shows. It then acts, and compares what the window shows
 * with the state and answer the service recorded. Tests that loop over cases reuse one window and
 * one service, so each pass has to close its flow before the next assignment opens.
 */
#include <QLabel>

#include "ApprovalTest.h"
#include "IdSuccessVC.h"
#include "IdentificationOTPEnterVC.h"
#include "MessageView.h"
#include "NavigationController.h"
#include "NavigationItem.h"
#include "QXPasscodeField.h"
#include "QXS2ccRequest.h"
#include "QXSDefaultCommHandler.h"
#include "QXSignRequest.h"
#include "View.h"

using devserver::Assignment;
using devserver::AssignmentOrder;
using Lines = std::vector<std::string>;

namespace {

// The policy picks the screen that comes before the PIN: 1 shows the code to be accepted, 2 asks
// for it to be typed. The tests look for and type 417 as a literal, so a change here must be made
// there too.
AssignmentOrder withCode(std::int32_t policy) {
    AssignmentOrder order;
    order.policy3d = policy;
    order.controlCode = "417";
    return order;
}

}  // namespace

// The road a person walks most: the pushed assignment, the PIN, the result, closed.
TEST_F(ApprovalTest, APushedAssignmentApprovedWithThePinEndsOnTheResultThatClosesTheFlow) {
    auto screen = openPushed();
    ASSERT_TRUE(screen);
    // The screen can be up before its assignment has arrived; a PIN sent before that would have
    // nothing to approve.
    ASSERT_TRUE(waitFor([&] { return screen->signRequest() != nullptr; }));
    settle();
    // The first entry is the home screen's navigation controller, the second the approval flow
    // presented over it. Closing the flow leaves the first alone, which the end of the test
    // checks.
    EXPECT_EQ(ui->presentedChain(), (Lines{"NavigationController", "NavigationController"}));
    EXPECT_EQ(screen->title(), "Dazodoz ID");
    // No fingerprint approval exists: no Touch ID button and no prompt.
    EXPECT_TRUE(ui::isHidden(screen->touchIdButton()));
    EXPECT_FALSE(biometrics->hasPendingEvaluation());
    // The typing below names no field, so the PIN field must already hold the focus.
    EXPECT_EQ(ui->firstResponder(), "passcodeField");
    snapshot("2cc-pin");

    // Three digits leave the button off; the fourth turns it on.
    ASSERT_TRUE(ui->type("937"));
    settle(0.3);
    EXPECT_FALSE(screen->actionButton()->isEnabled());
    EXPECT_FALSE(screen->hasPinCode());
    ASSERT_TRUE(ui->type("1"));
    settle(0.3);
    EXPECT_TRUE(screen->actionButton()->isEnabled());
    snapshot("2cc-pin-typed");
    ASSERT_TRUE(ui->tap("Bekreft"));
    // The PIN is not kept once sent.
    EXPECT_FALSE(screen->hasPinCode());
    ASSERT_TRUE(waitForTop("IdSuccessVC"));
    snapshot("2cc-result");

    const Assignment answered = lastAssignment();
    EXPECT_EQ(answered.state, Assignment::State::Approved);
    EXPECT_EQ(answered.answer, Assignment::Answer::HolderPin);
    auto navigation = ui->visibleNavigationController();
    // The cast gives null when another screen is on top, so the check after it guards every use of
    // the result.
    auto result = std::dynamic_pointer_cast<IdSuccessVC>(navigation->topViewController());
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->dismissWhenFinished());
    EXPECT_EQ(result->name(), manager->commonName());
    // The assignment is already answered, so the result offers no way back to the PIN.
    EXPECT_TRUE(result->navigationItem().hidesBackButton());

    // Closed at once after the least time on the screen.
    settle(3);
    ASSERT_TRUE(ui->tap("Lukk"));
    settle(1);
    EXPECT_EQ(ui->presentedChain(), Lines{"NavigationController"});
    EXPECT_TRUE(cancelledNotices.empty());
}

// Both policies must end on the same PIN screen with the assignment still open; only the way of
// passing the code differs.
TEST_F(ApprovalTest, AControlCodeIsConfirmedOrTypedBeforeThePin) {
    for (const std::int32_t policy : {1, 2}) {
        SCOPED_TRACE(policy);
        auto screen = openPushed(withCode(policy));
        ASSERT_TRUE(screen);
        const std::string codeScreen =
            policy == 1 ? "IdentificationOTPShowVC" : "IdentificationOTPEnterVC";
        // The code screen is presented over the flow, not pushed inside it, so it is the last
        // entry of the chain and not the flow's top screen.
        ASSERT_TRUE(waitFor([&] { return ui->presentedChain().back() == codeScreen; }));
        settle();
        if (policy == 1) {
            EXPECT_TRUE(ui->find("417"));
            snapshot("otp-show");
            ASSERT_TRUE(ui->tap("Godta"));
        } else {
            // Two steps down: the home screen presents the flow's navigation controller, and that
            // presents the code screen.
            auto enter = std::dynamic_pointer_cast<IdentificationOTPEnterVC>(
                homeNavigation->presentedViewController()->presentedViewController());
            ASSERT_TRUE(enter);
            EXPECT_EQ(ui->firstResponder(), "passcodeField");
            // The code has three digits. Here 41 leaves the button off, and the 3 makes 413, which
            // is complete and turns it on but does not match 417, so the length alone decides the
            // button.
            ASSERT_TRUE(ui->type("41"));
            settle(0.3);
            EXPECT_FALSE(enter->actionButton()->isEnabled());
            ASSERT_TRUE(ui->type("3"));
            settle(0.3);
            EXPECT_TRUE(enter->actionButton()->isEnabled());
            snapshot("otp-enter");
            // A wrong code: emptied and told, the screen stays.
            ASSERT_TRUE(ui->tap("Bekreft"));
            settle(0.3);
            auto popup = ui->shownPopup();
            ASSERT_TRUE(popup);
            EXPECT_EQ(popup->message, "Feil engangskode, prøv på nytt.");
            ASSERT_TRUE(ui->pressPopupButton("OK"));
            settle(0.3);
            EXPECT_EQ(enter->passcodeField()->passcode(), "");
            EXPECT_FALSE(enter->actionButton()->isEnabled());
            // After a deletion the button follows what is left.
            ASSERT_TRUE(ui->type("417"));
            settle(0.3);
            // From 417 the deletion leaves 41, one digit short, so the button goes off again; the
            // 7 typed next restores the right code.
            ASSERT_TRUE(ui->backspace());
            settle(0.3);
            EXPECT_FALSE(enter->actionButton()->isEnabled());
            ASSERT_TRUE(ui->type("7"));
            settle(0.3);
            EXPECT_TRUE(enter->actionButton()->isEnabled());
            ASSERT_TRUE(ui->tap("Bekreft"));
        }
        settle();
        // The helper below types a PIN into whatever is shown, so the code screen must be gone
        // first.
        ASSERT_EQ(topName(), "IdentificationVC");
        EXPECT_FALSE(screen->assignmentIsCancelled());
        ASSERT_NO_FATAL_FAILURE(approveWithPin());
        ASSERT_TRUE(waitForTop("IdSuccessVC"));
        EXPECT_EQ(lastAssignment().state, Assignment::State::Approved);
        // Closes the flow directly instead of through the result's button, so the second policy
        // starts from the home screen.
        homeNavigation->dismissViewController(false);
        settle();
    }
}

TEST_F(ApprovalTest, TouchIdApprovesWhereAFingerprintApprovalExists) {
    // The token has to be stored before the screen opens, because the prompt then comes by itself;
    // the test never presses the Touch ID button.
    ASSERT_NO_FATAL_FAILURE(storeFingerprintToken());
    auto screen = openPushed();
    ASSERT_TRUE(screen);
    ASSERT_TRUE(waitFor([&] { return biometrics->hasPendingEvaluation(); }));
    // Comparing the whole list also proves that the person was prompted exactly once.
    EXPECT_EQ(biometrics->reasons, Lines{"Bekreft med Touch ID"});
    EXPECT_FALSE(ui::isHidden(screen->touchIdButton()));
    snapshot("2cc-touch-id");
    biometrics->answer(true);
    ASSERT_TRUE(waitForTop("IdSuccessVC"));
    EXPECT_EQ(lastAssignment().answer, Assignment::Answer::FingerprintToken);
    EXPECT_FALSE(screen->requestWithPinCode());
}

// "Avbryt" in the bar, or Escape, which presses it; also after a wrong PIN, which leaves the
// assignment open.
TEST_F(ApprovalTest, CancelFromTheBarClosesAtOnceAndTheServiceRecordsIt) {
    for (const bool escape : {false, true}) {
        SCOPED_TRACE(escape ? "Escape after a wrong PIN" : "the bar's Avbryt");
        auto screen = openPushed();
        ASSERT_TRUE(screen);
        ASSERT_TRUE(waitFor([&] { return screen->signRequest() != nullptr; }));
        settle();
        // Held here because the screen closes before the service has answered, and the request's
        // handler is looked at after that.
        const std::shared_ptr<QXS2ccRequest> request = screen->cc2Request();
        if (escape) {
            ASSERT_NO_FATAL_FAILURE(approveWithPin("1111"));
            // The count is the service's side and the commit flag the device's. The service can
            // have counted the wrong PIN before the device has handled the answer, so both are
            // awaited before Escape is pressed.
            ASSERT_TRUE(
                waitFor([&] { return holder().pinTries == 1 && !request->isCommitting(); }));
            settle(1.5);
            EXPECT_EQ(screen->errorMessageLabel()->text().toStdString(),
                      "Feil PIN-kode. Prøv igjen.");
            ui->pressKey(Qt::Key_Escape);
        } else {
            ASSERT_TRUE(ui->tap("Avbryt"));
        }
        // Closed without waiting for the service.
        settle(1);
        EXPECT_EQ(ui->presentedChain(), Lines{"NavigationController"});
        // The notices add up over the passes: one after the first cancellation, two after the
        // second.
        EXPECT_EQ(cancelledNotices.size(), escape ? 2u : 1u);
        EXPECT_TRUE(screen->assignmentIsCancelled());
        ASSERT_TRUE(
            waitFor([&] { return lastAssignment().state == Assignment::State::Cancelled; }));
        // The device hears the service's answer although the screen is gone.
        EXPECT_TRUE(waitFor([&] { return request && !request->commHandler(); }));
    }
}

TEST_F(ApprovalTest, APendingAssignmentFetchedByTheHomeScreenIsApprovedWithThePin) {
    auto screen = openPending();
    ASSERT_TRUE(screen);
    // The type tells this road from a pushed assignment, which otherwise leads to the same screen
    // and result.
    EXPECT_EQ(screen->identificationType(), IdentificationBaseVC::kTypePassive2cc);
    snapshot("passive-2cc");
    ASSERT_NO_FATAL_FAILURE(approveWithPin());
    ASSERT_TRUE(waitForTop("IdSuccessVC"));
    EXPECT_EQ(lastAssignment().state, Assignment::State::Approved);
    EXPECT_EQ(lastAssignment().answer, Assignment::Answer::HolderPin);
}

// What an assignment approves is in view before the PIN: its text, and a payment's amount,
// on a pending and on a pushed assignment.
TEST_F(ApprovalTest, TheScreenShowsWhatTheAssignmentApproves) {
    // Amounts are in hundredths of a krone: 12550 is shown as 125,50 and 4200 as 42,00. The
    // identification has no amount, and its text must come without an amount line.
    struct Case {
        const char* name;
        bool pending;
        std::int64_t type;
        std::int64_t amount;
        std::string shown;
    };
    const Case cases[] = {
        {"pending payment", true, Assignment::kPayment, 12550,
         "Betal hos Butikken\nBeløp: NOK 125,50"},
        {"pushed payment", false, Assignment::kPayment, 4200,
         "Betal hos Butikken\nBeløp: NOK 42,00"},
        {"pending identification", true, Assignment::kIdentification, 0, "Logg inn hos Butikken"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AssignmentOrder order;
        order.type = c.type;
        order.amount = c.amount;
        auto screen = c.pending ? openPending(order) : openPushed(order);
        ASSERT_TRUE(screen);
        ASSERT_TRUE(waitFor([&] { return screen->messageView() != nullptr; }))
            << "waited for the assignment's banner";
        settle();
        MessageView* banner = screen->messageView();
        ASSERT_TRUE(banner->labelMessage);
        EXPECT_EQ(banner->labelMessage->text().toStdString(), c.shown);
        EXPECT_TRUE(banner->isVisible());
        // Under the bar, over nothing the person needs to approve.
        EXPECT_GE(banner->mapTo(screen->view(), QPoint(0, 0)).y(), screen->topLayoutGuideLength());
        for (const char* name : {"profileImageView", "pinTitleLabel", "pinContainerView"}) {
            QWidget* below = ui->find(name);
            ASSERT_TRUE(below) << name;
            // The banner's geometry is relative to its parent, so each widget is mapped into that
            // same parent before the two rectangles are compared.
            const QRect shown(below->mapTo(banner->parentWidget(), QPoint(0, 0)), below->size());
            EXPECT_FALSE(banner->geometry().intersects(shown)) << name << " under the banner";
        }
        if (c.pending && c.type == Assignment::kPayment) snapshot("2cc-payment-shown");
        // The banner stays while the PIN is typed.
        ASSERT_TRUE(ui->type(kPin));
        // The PIN is typed and sent in separate steps here, so that the banner can be checked
        // between them.
        settle(0.3);
        EXPECT_TRUE(banner->isVisible());
        ASSERT_TRUE(ui->tap("Bekreft"));
        ASSERT_TRUE(waitForTop("IdSuccessVC"));
        EXPECT_EQ(lastAssignment().state, Assignment::State::Approved);
        // The result says what was approved: a payment is not called an identification.
        const auto result = ui->visibleNavigationController()->topViewController();
        auto* status = qobject_cast<QLabel*>(ui->find("statusLabel"));
        ASSERT_TRUE(status);
        const bool payment = c.type == Assignment::kPayment;
        EXPECT_EQ(status->text().toStdString(),
                  payment ? "Betalingsforespørsel er sendt." : "Identifisering fullført");
        EXPECT_EQ(result->title(), payment ? "Dazodoz betaling" : "Dazodoz ID");
        if (c.pending && payment) snapshot("2cc-payment-result");
        homeNavigation->dismissViewController(false);
        settle();
    }
}

TEST_F(ApprovalTest, DecliningTheControlCodeCancelsWithTheServiceAndShowsTheCancelledResult) {
    // The two ways of declining differ in their steps but must end alike, so each case carries its
    // own as a function.
    struct Case {
        const char* what;
        std::int32_t policy;
        std::function<void()> decline;
    };
    const Case cases[] = {
        {"the show screen's cancel", 1, [&] { ASSERT_TRUE(ui->tap("Avbryt")); }},
        {"three wrong codes", 2,
         [&] {
             // 999 never matches 417. The first two attempts each bring an alert that must be
             // closed before typing again; the third brings none and ends the assignment.
             for (int attempt = 1; attempt <= 3; ++attempt) {
                 ASSERT_TRUE(ui->type("999"));
                 settle(0.3);
                 ASSERT_TRUE(ui->tap("Bekreft"));
                 settle(0.3);
                 if (attempt < 3) {
                     ASSERT_TRUE(ui->pressPopupButton("OK"));
                 }
                 settle(0.3);
             }
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto screen = openPushed(withCode(c.policy));
        ASSERT_TRUE(screen);
        // Three entries mean that the code screen stands over the flow: home, flow, code screen.
        ASSERT_TRUE(waitFor([&] { return ui->presentedChain().size() == 3; }));
        settle();
        // A failed assertion inside the function only leaves that function, so the failure has to
        // be caught here to stop the test.
        ASSERT_NO_FATAL_FAILURE(c.decline());
        // A cancelled assignment ends on the same result screen as an approved one; the recorded
        // state and the text shown tell them apart.
        ASSERT_TRUE(waitForTop("IdSuccessVC"));
        EXPECT_FALSE(ui->shownPopup());
        EXPECT_EQ(lastAssignment().state, Assignment::State::Cancelled);
        EXPECT_FALSE(screen->isBusyViewShown());
        EXPECT_TRUE(ui->find("Oppdrag avbrutt"));
        snapshot(std::string("2cc-cancelled-") + std::to_string(c.policy));
        settle(3);
        ASSERT_TRUE(ui->tap("Lukk"));
        settle(1);
        EXPECT_EQ(ui->presentedChain(), Lines{"NavigationController"});
    }
}

// With both a control code and a stored token, the code comes first and the fingerprint then takes
// the place of the PIN.
TEST_F(ApprovalTest, AnAcceptedControlCodeLeadsToTheFingerprintWhereOneIsStored) {
    ASSERT_NO_FATAL_FAILURE(storeFingerprintToken());
    auto screen = openPushed(withCode(1));
    ASSERT_TRUE(screen);
    ASSERT_TRUE(waitFor([&] { return ui->presentedChain().back() == "IdentificationOTPShowVC"; }));
    settle();
    // Not before the code is accepted.
    EXPECT_FALSE(biometrics->hasPendingEvaluation());
    ASSERT_TRUE(ui->tap("Godta"));
    settle();
    ASSERT_TRUE(biometrics->hasPendingEvaluation());
    // Asked once, though both the answer and the screen's return offer it.
    EXPECT_EQ(biometrics->reasons.size(), 1u);
    biometrics->answer(true);
    ASSERT_TRUE(waitForTop("IdSuccessVC"));
    EXPECT_EQ(lastAssignment().answer, Assignment::Answer::FingerprintToken);
}

TEST_F(ApprovalTest, BackFromSelfServiceTheScreenAsksForThePendingAssignmentAgain) {
    auto screen = openPushed();
    ASSERT_TRUE(screen);
    ASSERT_TRUE(waitFor([&] { return screen->signRequest() != nullptr; }));
    settle();
    // An unfinished PIN is left on purpose, to show that going to self service empties the field.
    ASSERT_TRUE(ui->type("12"));
    ASSERT_TRUE(ui->tap("Glemt PIN?"));
    ASSERT_TRUE(waitForTop("SelfServiceVC"));
    EXPECT_TRUE(screen->wentToSelfService());
    EXPECT_EQ(screen->passcodeField()->passcode(), "");
    // Going back is all the test does; the new fetch has to start from the screen's return alone.
    ui->visibleNavigationController()->popViewController(true);
    // The enrolment check finds the assignment still pending; the screen fetches it.
    ASSERT_TRUE(waitFor([&] { return screen->passive2ccRequest() != nullptr; }));
    settle();
    // The mark set on the way out is cleared again on return, and the screen must be ready for a
    // PIN, with nothing left busy or disabled by the fetch.
    EXPECT_FALSE(screen->wentToSelfService());
    EXPECT_EQ(topName(), "IdentificationVC");
    EXPECT_FALSE(screen->activityIndicator()->isAnimating());
    EXPECT_TRUE(screen->cancelButton()->isEnabled());
    EXPECT_EQ(ui->firstResponder(), "passcodeField");
}
