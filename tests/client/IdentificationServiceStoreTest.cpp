// The simulated identification service started again on the store it kept: it knows the
// requests it answered as answered, as a real service does, and keeps only the latest
// answers.

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "IdentificationService.h"
#include "RsaKeyPair.h"
#include "ServiceStore.h"
#include "SignedOperations.h"

namespace {

constexpr const char* kWebHost = "daru.butikken.example";

// One run of the identification service on `store`.
class ServiceRun {
  public:
    explicit ServiceRun(devserver::ServiceStore& store, const devserver::RsaKeyPair& ipsKey)
        : operations_(store),
          service_(mutex_, store, operations_, ipsKey, [](const std::string&, const std::string&) {}) {
    }
    devserver::IdentificationService& service() { return service_; }

    // The page or answer for `path`, with the request's own session cookie.
    std::string get(const devserver::PlacedSignRequest& placed, const char* path,
                    const std::string& query) {
        devserver::RecordedRequest request;
        request.method = "GET";
        request.host = kWebHost;
        request.path = path;
        request.query = query;
        request.headers.emplace("Cookie", "JSESSIONID=" + placed.sessionId);
        const devserver::Reply reply = service_.handle(request);
        return std::string(reply.body.begin(), reply.body.end());
    }
    std::string reload(const devserver::PlacedSignRequest& placed) {
        return get(placed, devserver::IdentificationService::kReloadPath,
                   "rid=" + placed.requestId);
    }
    void cancel(const devserver::PlacedSignRequest& placed) {
        get(placed, devserver::IdentificationService::kServicePath,
            "rid=" + placed.requestId + "&signresponse=cancel");
    }
    // A new web request, as the service keeps it.
    devserver::PlacedSignRequest place() {
        const auto before = service_.placedRequests();
        service_.placeWebRequest(kWebHost, devserver::SignRequestOrder{});
        for (const auto& placed : service_.placedRequests()) {
            bool known = false;
            for (const auto& old : before) known = known || old.requestId == placed.requestId;
            if (!known) return placed;
        }
        ADD_FAILURE() << "no request was placed";
        return {};
    }

  private:
    std::mutex mutex_;
    devserver::SignedOperations operations_;
    devserver::IdentificationService service_;
};

bool saysAnswered(const std::string& page) {
    return page.find("Foresp&#248;rselen er allerede besvart.") != std::string::npos;
}
bool saysNotValid(const std::string& page) {
    return page.find("Foresp&#248;rselen er <b>ikke</b> gyldig.") != std::string::npos;
}

}  // namespace

// A request answered (here cancelled) and the service started again on its store: the link
// opened again says the request was answered, not that it is unknown; a pending one still
// opens. Of the answered ones only the latest are kept: an older answer is forgotten,
// in the store too.
TEST(IdentificationServiceStoreTest, AnsweredRequestsAreKnownAfterARestartUpToTheBound) {
    const auto store = devserver::ServiceStore::inMemory();
    const devserver::RsaKeyPair ipsKey(1024);
    devserver::PlacedSignRequest first, second, third, pending;
    {
        ServiceRun run(*store, ipsKey);
        first = run.place();
        second = run.place();
        pending = run.place();
        run.cancel(first);
        run.cancel(second);
        EXPECT_TRUE(saysAnswered(run.reload(first)));
    }
    {
        ServiceRun run(*store, ipsKey);
        const auto known = run.service().placedRequest(first.requestId);
        ASSERT_TRUE(known);
        EXPECT_EQ(known->state, devserver::PlacedSignRequest::State::Cancelled);
        EXPECT_TRUE(saysAnswered(run.reload(first))) << run.reload(first);
        EXPECT_TRUE(saysAnswered(run.reload(second)));
        const std::string page = run.reload(pending);
        EXPECT_FALSE(saysAnswered(page) || saysNotValid(page)) << page;

        run.service().setAnswersKeptForTesting(2);
        third = run.place();
        run.cancel(third);
        EXPECT_FALSE(run.service().placedRequest(first.requestId));
        EXPECT_TRUE(saysAnswered(run.reload(second)));
    }
    ServiceRun run(*store, ipsKey);
    EXPECT_TRUE(saysNotValid(run.reload(first))) << "the oldest answer was forgotten";
    EXPECT_TRUE(saysAnswered(run.reload(second)));
    EXPECT_TRUE(saysAnswered(run.reload(third)));
    EXPECT_TRUE(run.service().placedRequest(pending.requestId));
}
