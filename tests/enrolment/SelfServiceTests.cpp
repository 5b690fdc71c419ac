#include <gtest/gtest.h>

#include "BarButtonItem.h"
#include "EnrolmentTest.h"
#include "NavigationBar.h"
#include "NavigationController.h"
#include "NavigationItem.h"
#include "QXPhoneActivationVC.h"
#include "RecordingWebBackend.h"
#include "SelfServiceVC.h"
#include "catalogue/EnrolmentMessages.h"

namespace {

// The self-service screen on the recording web backend: the test plays the pages.
class SelfServiceTest : public EnrolmentTest {
  protected:
    void SetUp() override {
        EnrolmentTest::SetUp();
        RecordingWebBackend::install();
    }
    void TearDown() override {
        EnrolmentTest::TearDown();
        RecordingWebBackend::uninstall();
    }

    // The mobile-number step in its corrective form, as a refused pair leaves it.
    void reachCorrectiveMobileStep() {
        ASSERT_NO_FATAL_FAILURE(walkToTypedMobile());
        env->service().failNext(VazaMid2RequestActivationShortCodeReqMsg::kType, 1, "Unknown pair",
                                "Ukjent kombinasjon");
        ASSERT_TRUE(ui->tap("Send kode"));
        auto step = topAs<QXPhoneActivationVC>();
        ASSERT_TRUE(waitFor([&] { return step->showSSNField(); }));
        settle();
    }

    // The page the service's entry address led to, loaded on the recording backend.
    RecordingWebBackend* loadedPage() {
        const bool loaded = waitFor([] {
            return !RecordingWebBackend::created().empty() &&
                   !RecordingWebBackend::created().back()->loads().empty();
        });
        if (!loaded) return nullptr;
        RecordingWebBackend* page = RecordingWebBackend::created().back();
        page->finish("Selvbetjening");
        settle(0.1);
        return page;
    }
};

}  // namespace

// From the corrective mobile step to the pages that register the number: the entry is the
// service's, an application-scheme link is stopped and ends the task with the success
// text, and OK leads back to the step.
TEST_F(SelfServiceTest, TheNumberIsRegisteredOnTheWebAndTheCompletionLinkEndsTheTask) {
    reachCorrectiveMobileStep();
    ASSERT_TRUE(ui->tap("Legg til ditt nummer"));
    ASSERT_TRUE(waitForTop("SelfServiceVC"));
    auto screen = topAs<SelfServiceVC>();
    EXPECT_EQ(screen->title(), "Endre mobilnummer");
    EXPECT_EQ(screen->taskType(), SelfServiceVC::kTaskChangeMobileNumber);
    EXPECT_TRUE(ui->find("Avbryt"));  // the step's back item

    RecordingWebBackend* page = loadedPage();
    ASSERT_TRUE(page);
    // The entry address the service gave for an access token.
    ASSERT_EQ(page->loads().size(), 1u);
    EXPECT_EQ(page->loads()[0].url.rfind(
                  "https://" + std::string(TestServiceEnvironment::kApiHost) + "/", 0),
              0u)
        << page->loads()[0].url;
    snapshot("self-service-page");

    // Pages on the web load; the application's own scheme never does, whatever its path.
    EXPECT_TRUE(
        page->tapLink("https://" + std::string(TestServiceEnvironment::kApiHost) + "/next"));
    page->finish("Neste side");
    EXPECT_FALSE(page->tapLink("ridizavodurirav://somewhere/else?screen=home"));
    EXPECT_EQ(page->loads().size(), 2u);
    ASSERT_TRUE(ui->shownPopup());
    EXPECT_EQ(ui->shownPopup()->title, "");
    EXPECT_EQ(ui->shownPopup()->message, "Kundeprofilen din er oppdatert med nytt mobilnummer");
    snapshot("self-service-done");
    ASSERT_TRUE(ui->pressPopupButton("OK"));
    ASSERT_TRUE(waitForTop("QXPhoneActivationVC"));
}

// A completion address that carries an error ends the task with the error shown.
TEST_F(SelfServiceTest, ACompletionAddressWithAnErrorEndsTheTaskWithTheErrorShown) {
    reachCorrectiveMobileStep();
    ASSERT_TRUE(ui->tap("Legg til ditt nummer"));
    ASSERT_TRUE(waitForTop("SelfServiceVC"));
    RecordingWebBackend* page = loadedPage();
    ASSERT_TRUE(page);
    EXPECT_FALSE(page->redirect(std::string(SelfServiceVC::kCompleteUrl) + "&error=cancelled"));
    ASSERT_TRUE(ui->shownPopup());
    EXPECT_EQ(ui->shownPopup()->title, "Kunne ikke oppdatere mobilnummer");
    EXPECT_EQ(ui->shownPopup()->message, "cancelled");
    ASSERT_TRUE(ui->pressPopupButton("OK"));
    ASSERT_TRUE(waitForTop("QXPhoneActivationVC"));
}

// Shown as the root of a presented navigation controller, the screen has its own way out,
// and the OK of its alerts closes the presentation; a lost connection is told, an
// interrupted load is not.
TEST_F(SelfServiceTest, APresentedScreenCanAlwaysBeClosed) {
    auto screen = SelfServiceVC::createSelfServiceVC(manager, SelfServiceVC::kChangeMobileNumber,
                                                     kIdNumber, kMobile);
    root->presentViewController(ui::NavigationController::withRoot(screen), true);
    settle();
    EXPECT_EQ(ui->presentedChain().size(), 2u);
    ASSERT_TRUE(screen->isShownAsModalRoot());
    ASSERT_TRUE(screen->navigationItem().leftBarButtonItem());
    EXPECT_EQ(screen->navigationItem().leftBarButtonItem()->title(), "Avbryt");
    RecordingWebBackend* page = loadedPage();
    ASSERT_TRUE(page);

    page->fail(ui::WebError::kFrameLoadDomain, ui::WebError::kFrameLoadInterrupted, "Avbrutt");
    settle(0.1);
    EXPECT_FALSE(ui->shownPopup());
    EXPECT_TRUE(
        page->tapLink("https://" + std::string(TestServiceEnvironment::kApiHost) + "/next"));
    page->fail(ui::WebError::kNetworkDomain, ui::WebError::kNetworkConnectionLost,
               "Nettverksforbindelsen ble brutt.");
    settle(0.1);
    ASSERT_TRUE(ui->shownPopup());
    EXPECT_EQ(ui->shownPopup()->title, "Feil");
    EXPECT_EQ(ui->shownPopup()->message, "Nettverksforbindelsen ble brutt.");
    ASSERT_TRUE(ui->pressPopupButton("OK"));
    settle();

    ASSERT_TRUE(ui->tap("Avbryt"));
    ASSERT_TRUE(waitFor([&] { return ui->presentedChain().size() == 1; }));
}

// With a custom navigator the task's end is told only where nothing else could close the
// screen: presented on its own (the pad's blocked PIN) its success alert's OK closes it; in
// a navigator's panel the last page stays.
TEST_F(SelfServiceTest, TheEndOfTheTaskIsToldWhereOnlyItsAlertCouldCloseTheScreen) {
    for (const bool presented : {false, true}) {
        SCOPED_TRACE(presented ? "presented" : "in a panel");
        auto screen = SelfServiceVC::createSelfServiceVC(
            manager, SelfServiceVC::kChangeMobileNumber, kIdNumber, kMobile);
        screen->setCustomNavigator(root);
        auto panel = std::make_shared<ui::ViewController>();
        auto navigation = ui::NavigationController::withRoot(
            presented ? std::static_pointer_cast<ui::ViewController>(screen) : panel);
        root->presentViewController(navigation, true);
        settle();
        if (!presented) navigation->pushViewController(screen, false);
        settle();
        RecordingWebBackend* page = nullptr;
        ASSERT_TRUE(waitFor([&] {
            page = dynamic_cast<RecordingWebBackend*>(screen->webView()->backend());
            return page && !page->loads().empty();
        })) << "the self-service entry was not loaded";
        page->finish("Selvbetjening");
        settle(0.1);
        EXPECT_FALSE(page->tapLink(SelfServiceVC::kCompleteUrl));
        settle(0.1);
        EXPECT_TRUE(screen->taskCompleted());
        if (!presented) {
            EXPECT_FALSE(ui->shownPopup());
            root->dismissViewController(false);
            settle();
            continue;
        }
        ASSERT_TRUE(ui->shownPopup());
        EXPECT_EQ(ui->shownPopup()->message, "Kundeprofilen din er oppdatert med nytt mobilnummer");
        ASSERT_TRUE(ui->pressPopupButton("OK"));
        ASSERT_TRUE(waitFor([&] { return ui->presentedChain().size() == 1; }));
    }
}

// A request the service refuses shows its error name and text; OK leaves the screen.
TEST_F(SelfServiceTest, ARefusedRequestIsShownAndLeavesTheScreen) {
    auto screen = SelfServiceVC::createSelfServiceVC(manager, SelfServiceVC::kForgottenPin);
    // A forgotten PIN on a device without a user: the request fails before any page.
    root->presentViewController(ui::NavigationController::withRoot(screen), true);
    settle();
    EXPECT_EQ(screen->title(), "Glemt PIN-kode");
    ASSERT_TRUE(waitFor([&] { return ui->shownPopup().has_value(); }));
    EXPECT_FALSE(ui->shownPopup()->title.empty());
    ASSERT_TRUE(ui->pressPopupButton("OK"));
    ASSERT_TRUE(waitFor([&] { return ui->presentedChain().size() == 1; }));
    EXPECT_TRUE(RecordingWebBackend::created().empty() ||
                RecordingWebBackend::created().back()->loads().empty());
}
