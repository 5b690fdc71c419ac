/*
 * Checks that a tap flips the switch and tells its value-changed target, while a change from code
 * is silent and a disabled switch ignores taps.
 */
#include <gtest/gtest.h>

#include "Probe.h"
#include "Switch.h"
#include "UiHarness.h"
#include "View.h"

TEST(SwitchTest, ATapTurnsItOverAndTellsTheTargetWhileCodeChangesItQuietly) {
    UiHarness ui;
    auto screen = std::make_shared<Probe>("Switch", std::make_shared<Probe::Journal>());
    ui.showRoot(screen);
    auto* toggle = ui::make<ui::Switch>(screen->view());
    toggle->setObjectName(QStringLiteral("toggle"));
    toggle->move(100, 200);
    std::vector<bool> heard;
    toggle->addTarget([&](QWidget*) { heard.push_back(toggle->isOn()); },
                      ui::ControlEventValueChanged);
    EXPECT_EQ(toggle->size(), QSize(51, 31));

    ASSERT_TRUE(ui.tap("toggle"));
    ASSERT_TRUE(ui.tap("toggle"));
    EXPECT_EQ(heard, (std::vector<bool>{true, false}));

    // Two taps have left it off, so this really changes the value, and heard still keeps its two
    // entries.
    toggle->setOn(true, true);
    EXPECT_TRUE(toggle->isOn());
    EXPECT_EQ(heard.size(), 2u);

    toggle->setEnabled(false);
    ui.tap("toggle");
    EXPECT_TRUE(toggle->isOn());
    EXPECT_EQ(heard.size(), 2u);
}
