// The window asks for the person's attention only when they are not looking at it, and a
// link handed to it brings it back from the task bar.

#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include "EventWait.h"
#include "FakePlatformServices.h"
#include "UiHarness.h"
#include "Window.h"

namespace {

class WindowAttentionTest : public testing::Test {
  protected:
    void SetUp() override { ui::WindowAttention::setShared(attention); }
    void TearDown() override { ui::WindowAttention::setShared(nullptr); }

    // The window in front, as the person works in it.
    bool inFront() {
        ui::Window& window = ui.window();
        window.activateWindow();
        return ui.waitUntil([&] { return window.isActiveWindow(); }, kEventBound);
    }

    std::shared_ptr<RecordingWindowAttention> attention =
        std::make_shared<RecordingWindowAttention>();
    UiHarness ui;
};

TEST_F(WindowAttentionTest, OnlyAWindowNotInFrontAsks) {
    ui::Window& window = ui.window();
    ASSERT_TRUE(inFront()) << "the window did not come to the front";
    window.askForAttention("Kom");
    EXPECT_TRUE(attention->asked.empty());

    // Another window of the desktop in front.
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(ui.waitUntil([&] { return other.isActiveWindow() && !window.isActiveWindow(); },
                             kEventBound))
        << "waited for the other window to come to the front";
    window.askForAttention("Kom");
    ASSERT_EQ(attention->asked.size(), 1u);
    EXPECT_EQ(attention->asked[0].window, &window);
    EXPECT_FALSE(attention->asked[0].minimised);
    EXPECT_EQ(attention->asked[0].text, "Kom");

    // Minimised, whether or not it was the active one.
    window.showMinimized();
    ASSERT_TRUE(ui.waitUntil([&] { return window.isMinimized(); }, kEventBound));
    window.askForAttention("Kom igjen");
    ASSERT_EQ(attention->asked.size(), 2u);
    EXPECT_TRUE(attention->asked[1].minimised);
    EXPECT_EQ(attention->asked[1].text, "Kom igjen");
}

TEST_F(WindowAttentionTest, BringingToFrontRestoresAMinimisedWindow) {
    ui::Window& window = ui.window();
    window.showMinimized();
    ASSERT_TRUE(ui.waitUntil([&] { return window.isMinimized(); }, kEventBound));
    window.bringToFront();
    EXPECT_TRUE(
        ui.waitUntil([&] { return !window.isMinimized() && window.isVisible(); }, kEventBound))
        << "the window stayed minimised";
}

// What came was dealt with while the window was minimised: what the window says of it there
// is seen by nobody, so the notification stays until the window comes to the front. In front,
// it goes at once; a later push's notification takes the place of one still waiting to go.
TEST_F(WindowAttentionTest, TheNotificationStaysUntilTheWindowIsSeen) {
    ui::Window& window = ui.window();
    ASSERT_TRUE(inFront()) << "the window did not come to the front";
    window.withdrawAttentionOnceSeen();
    EXPECT_EQ(attention->withdrawals, 1) << "not withdrawn from a window in front";

    const auto minimisedAndAsked = [&] {
        window.showMinimized();
        ASSERT_TRUE(ui.waitUntil([&] { return window.isMinimized(); }, kEventBound))
            << "waited for the window to be minimised";
        attention->asked.clear();
        attention->withdrawals = 0;
        window.askForAttention("Kom");
        ASSERT_EQ(attention->asked.size(), 1u);
    };
    ASSERT_NO_FATAL_FAILURE(minimisedAndAsked());
    window.withdrawAttentionOnceSeen();
    ui.settle();
    EXPECT_EQ(attention->withdrawals, 0) << "withdrawn while the window was minimised";
    attention->asked[0].bringBack();
    EXPECT_TRUE(ui.waitUntil([&] { return attention->withdrawals == 1; }, kEventBound))
        << "waited for the notification to go once the window was in front";

    // A later push asks again before the window is seen: its notification stays for it.
    ASSERT_NO_FATAL_FAILURE(minimisedAndAsked());
    window.withdrawAttentionOnceSeen();
    window.askForAttention("Kom igjen");
    ASSERT_EQ(attention->asked.size(), 2u);
    attention->asked[1].bringBack();
    ASSERT_TRUE(inFront()) << "the window did not come to the front";
    ui.settle();
    EXPECT_EQ(attention->withdrawals, 0) << "the later push's notification went with the first";

    // Closing the window takes it at once, seen or not.
    ASSERT_NO_FATAL_FAILURE(minimisedAndAsked());
    window.withdrawAttention();
    EXPECT_EQ(attention->withdrawals, 1);
}

}  // namespace
