#include <gtest/gtest.h>

#include "ChildTestProcess.h"

// Run by the next test only.
TEST(ChildTestProcessChild, DISABLED_EndsWithItsOwnStatus) {}

TEST(ChildTestProcessTest, OnlyAChildThatRanItsTestPasses) {
    EXPECT_EQ(runChildTest("ChildTestProcessChild.DISABLED_EndsWithItsOwnStatus"), 0);
    // Google Test runs nothing for a name that matches no test and exits 0.
    EXPECT_EQ(runChildTest("ChildTestProcessChild.DISABLED_NoSuchTest"), kChildTestDidNotRun);
    EXPECT_EQ(runChildTest("ChildTestProcessChild.DISABLED_*"), kChildTestDidNotRun)
        << "a pattern names no one test";
}
