// The information screen: the heading form the pad's information tile shows, the bar form
// with its back button, and links that leave the application.

#include <gtest/gtest.h>

#include <QLabel>
#include <memory>
#include <string>
#include <vector>

#include "NavigationBar.h"
#include "NavigationItem.h"
#include "QXInfoViewController.h"
#include "RecordingURLLauncher.h"
#include "RecordingWebBackend.h"
#include "URLLauncher.h"
#include "UiHarness.h"
#include "WhiteScreen.h"

namespace {

class InfoScreenTest : public ::testing::Test {
  protected:
    void SetUp() override {
        RecordingWebBackend::install();
        URLLauncher::setShared(launcher);
    }
    void TearDown() override {
        URLLauncher::setShared(nullptr);
        RecordingWebBackend::uninstall();
    }
    // The page presented over a white screen.
    void present(const std::shared_ptr<QXInfoViewController>& info) {
        ui.showRoot(holder);
        holder->presentViewController(info, false);
        ui.settle();
    }

    UiHarness ui{UiHarness::pad()};
    std::shared_ptr<RecordingURLLauncher> launcher = std::make_shared<RecordingURLLauncher>();
    std::shared_ptr<WhiteScreen> holder = std::make_shared<WhiteScreen>();
};

TEST_F(InfoScreenTest, TheHeadingFormShowsItsHeadingAndThePageBelowIt) {
    auto info = QXInfoViewController::initWithHtmlText("<p>Hei</p>", nullptr, false);
    present(info);
    auto* heading = qobject_cast<QLabel*>(ui.find("Informasjon"));
    ASSERT_TRUE(heading);
    // The heading band is 60 high at the side margin; the page fills what is left.
    EXPECT_EQ(heading->geometry(), QRect(29, 0, 768 - 58, 60));
    ASSERT_TRUE(info->webView());
    QWidget* page = info->webView()->parentWidget();
    // Right below the heading, at the page's side margin, ending a top margin above the
    // bottom.
    EXPECT_EQ(page->geometry().topLeft(), QPoint(24, 60));
    EXPECT_EQ(page->geometry().bottom() + 1, info->view()->height() - 10);
    EXPECT_FALSE(info->navigationBar());
    auto* backend = dynamic_cast<RecordingWebBackend*>(info->webView()->backend());
    ASSERT_TRUE(backend);
    ASSERT_FALSE(backend->loads().empty());
    EXPECT_NE(backend->loads().back().html.find("<p>Hei</p>"), std::string::npos);

    // A page that moves on by itself stays in the view; a tapped link leaves.
    EXPECT_TRUE(backend->redirect("https://www.dazodoz.no/annen"));
    EXPECT_TRUE(launcher->opened.empty());
    EXPECT_FALSE(backend->tapLink("https://www.dazodoz.no/lenke"));
    EXPECT_EQ(launcher->opened, (std::vector<std::string>{"https://www.dazodoz.no/lenke"}));
    ui.snapshot("information-page-heading");
}

TEST_F(InfoScreenTest, TheBarsBackButtonClosesThePageAndKeepsItsItems) {
    auto info = QXInfoViewController::initWithURL("https://www.dazodoz.no/hjelp", nullptr);
    present(info);
    ASSERT_TRUE(info->navigationBar());
    EXPECT_EQ(info->navigationBar()->items().size(), 2u);
    EXPECT_EQ(info->navigationBar()->topItem()->title(), "Aktivering");
    ASSERT_TRUE(ui.tap("Tilbake"));
    ui.advance(1);
    ui.settle();
    EXPECT_EQ(ui.presentedChain(), (std::vector<std::string>{"WhiteScreen"}));
    EXPECT_EQ(info->navigationBar()->items().size(), 2u);
}

}  // namespace
