#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "PushEntry.h"
#include "PushSender.h"
#include "TemporarySandbox.h"
#include "UiHarness.h"

using namespace std::chrono_literals;

TEST(PushEntryTest, OnlyAnObjectOfTextsIsAPayload) {
    EXPECT_EQ(ui::PushEntry::payloadFromJson(R"({"cc2request":"AQID","x":""})"),
              (ui::PushPayload{{"cc2request", "AQID"}, {"x", ""}}));
    EXPECT_EQ(ui::PushEntry::payloadFromJson("{}"), ui::PushPayload{});
    for (const char* refused :
         {"", "[]", "\"text\"", R"({"cc2request":1})", R"({"a":{"b":"c"}})", "{",
          R"({"cc2request":"AQID"} and then anything)", R"({"cc2request":"AQID\u0000x"})"})
        EXPECT_EQ(ui::PushEntry::payloadFromJson(refused), std::nullopt) << refused;
}

TEST(PushEntryTest, TheServiceHandsAPayloadToTheRunningApplication) {
    TemporarySandbox sandbox;
    UiHarness ui;
    ui::PushEntry entry;
    std::vector<ui::PushPayload> received;
    ASSERT_TRUE(entry.listen([&](const ui::PushPayload& payload) { received.push_back(payload); }));

    std::atomic<bool> done = false;
    bool sent = false;
    std::string error;
    std::thread service([&] {
        sent = devserver::sendPush(ui::PushEntry::socketPath(), "cc2request", "AQIDBA==", error);
        done = true;
    });
    EXPECT_TRUE(ui.waitUntil([&] { return done.load() && !received.empty(); }, 10s));
    service.join();
    EXPECT_TRUE(sent) << error;
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0], (ui::PushPayload{{"cc2request", "AQIDBA=="}}));

    // Nobody listening: the service says so.
    EXPECT_FALSE(devserver::sendPush(sandbox.root() / "nobody.sock", "cc2request", "AQID", error));
    EXPECT_NE(error.find("no application listens"), std::string::npos);
}
