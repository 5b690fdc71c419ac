#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "EventWait.h"
#include "PushEntry.h"
#include "PushSender.h"
#include "TemporarySandbox.h"
#include "UiHarness.h"

using namespace std::chrono_literals;

namespace {

// The simulated service pushes `cc2request` from a thread of its own, as its program would,
// and the entry's listener has heard something by the end.
void pushFromTheService(UiHarness& ui, const std::string& cc2request,
                        const std::vector<ui::PushPayload>& received) {
    std::atomic<bool> done = false;
    bool sent = false;
    std::string error;
    std::thread service([&] {
        sent = devserver::sendPush(ui::PushEntry::socketPath(), "cc2request", cc2request, error);
        done = true;
    });
    EXPECT_TRUE(ui.waitUntil([&] { return done.load() && !received.empty(); }, kEventBound))
        << "the push did not reach the listener";
    service.join();
    EXPECT_TRUE(sent) << error;
}

}  // namespace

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

    pushFromTheService(ui, "AQIDBA==", received);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0], (ui::PushPayload{{"cc2request", "AQIDBA=="}}));

    // Nobody listening: the service says so.
    std::string error;
    EXPECT_FALSE(devserver::sendPush(sandbox.root() / "nobody.sock", "cc2request", "AQID", error));
    EXPECT_NE(error.find("no application listens"), std::string::npos);
}

// A peer that streams past the line limit without ever ending a line is cut off, unanswered,
// instead of the entry keeping all it sends; the entry goes on taking payloads.
TEST(PushEntryTest, APeerStreamingPastTheLimitWithoutALineEndIsClosed) {
    TemporarySandbox sandbox;
    UiHarness ui;
    ui::PushEntry entry;
    std::vector<ui::PushPayload> received;
    ASSERT_TRUE(entry.listen([&](const ui::PushPayload& payload) { received.push_back(payload); }));

    std::atomic<bool> done = false;
    std::string answer;
    bool closed = false;
    std::thread peer([&] {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = ui::PushEntry::socketPath().string();
        std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
            // Twice the limit of a JSON text's opening, never a line end.
            const std::string stream =
                "{\"cc2request\":\"" + std::string(2 * ui::PushEntry::kMaxPayloadLength, 'A');
            for (std::size_t sent = 0; sent < stream.size();) {
                const ssize_t n =
                    ::send(fd, stream.data() + sent, stream.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) break;
                sent += static_cast<std::size_t>(n);
            }
            // The entry ends the connection; a peer kept waiting hears nothing for good.
            pollfd wait{fd, POLLIN, 0};
            char buffer[16];
            while (::poll(&wait, 1, kEventBoundMilliseconds) == 1) {
                const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
                if (n <= 0) {
                    closed = true;
                    break;
                }
                answer.append(buffer, static_cast<std::size_t>(n));
            }
        }
        ::close(fd);
        done = true;
    });
    EXPECT_TRUE(ui.waitUntil([&] { return done.load(); }, kEventBound))
        << "the peer did not finish";
    peer.join();
    EXPECT_TRUE(closed) << "the connection stays open";
    EXPECT_EQ(answer, "");
    EXPECT_TRUE(received.empty());

    pushFromTheService(ui, "AQID", received);
}
