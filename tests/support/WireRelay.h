#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TestCertificateAuthority.h"

class TestServiceEnvironment;

// Which exchange a fault of the wire relay is for: the first, after `skip` others, whose Host
// (without a port) and path (without the query) are the ones given; empty matches any.
struct WireMatch {
    std::string host;
    std::string path;
    std::size_t skip = 0;
};

// A relay at the connection between the client and the simulated service's server, where a
// network loses or spoils answers while the service stays up. The client reaches it through
// the deployment's connect-to mapping, as it reaches the service, so that the HTTP layer's
// own behaviour (kept connections, and what it does when one dies) is part of what a test
// sees. It terminates the client's TLS with the server certificate of the environment's
// authority and speaks TLS to the server, verified against that authority under the host
// name the client asked for. Each client connection gets a server connection of its own,
// and each end closes when the other does, so that connections are kept exactly as long as
// the server keeps them. Exchanges pass one at a time, HTTP/1.1 as the client sends them
// (no protocol upgrades).
//
// One exchange at a time can be faulted: the next one that matches (fault()), or one now on
// its way (faultOnItsWay()), which suits a test that decides while a request is out, the
// service holding its reply (HeldReplies). Everything else passes untouched. Every operation
// may be called from any thread.
class WireRelay {
  public:
    enum class Fault {
        // The request reaches the relay and never the service; the connection closes without
        // an answer.
        DropBeforeTheService,
        // The service acts and answers; the connection closes before a byte of the answer
        // reaches the client.
        DropAfterTheService,
        // "500 Internal Server Error" comes back instead of the service's answer; before the
        // service saw the request, or, for an exchange on its way, after it acted.
        Answer500,
        // "200 OK" with an empty body, in the same way.
        AnswerEmpty,
        // The request waits the fault's delay on its way to the service, and the answer as
        // long on its way back.
        Delay,
    };

    using Match = WireMatch;

    // One exchange as the relay saw it, in the order the requests came.
    struct Exchange {
        std::string method;
        std::string host;
        std::string path;
        std::size_t bodyBytes = 0;
        std::optional<Fault> fault;
        // Whether an earlier exchange went over the same connection: only a request on a
        // kept connection is one that libcurl would once have sent again by itself.
        bool overAKeptConnection = false;
        // Whether the request went on to the service.
        bool reachedService = false;
        // The status of the answer that went back to the client; 0 while none has, or when
        // none will.
        int status = 0;
    };

    // Listens on 127.0.0.1:`port` (any free port for 0) and relays to the server on
    // 127.0.0.1:`upstreamPort`, under `authority`, which must outlive the relay. Throws when
    // it cannot listen.
    WireRelay(const TestCertificateAuthority& authority, int upstreamPort, int port = 0);
    // Between the client and `env`'s server: writes `env`'s deployment configuration again
    // so that its connect-to mapping reaches the relay, and applies it; the destructor sends
    // the mapping back to the server. `env` must outlive the relay. Main thread only, as the
    // environment's own set-up.
    explicit WireRelay(TestServiceEnvironment& env);
    // Closes every connection at once, as a network that goes away.
    ~WireRelay();
    WireRelay(const WireRelay&) = delete;
    WireRelay& operator=(const WireRelay&) = delete;

    int port() const;

    // Faults the exchange `match` names among those whose requests come from now on. Faults
    // wait in the order given; an exchange meets at most one, and a fault counts toward its
    // `skip` every matching exchange that comes before it, faulted or not. `delay` is the
    // Delay fault's.
    void fault(Fault fault, Match match = {},
               std::chrono::milliseconds delay = std::chrono::milliseconds(0));
    // Faults the exchange at `position` (0: the first come) among those on their way: the
    // request has come and no answer has gone back. False when there is none, or when the
    // fault can no longer be: a request already with the service cannot be dropped before
    // it. Answer500 and AnswerEmpty for an exchange the service has then stand in for the
    // service's answer.
    bool faultOnItsWay(Fault fault, std::size_t position = 0,
                       std::chrono::milliseconds delay = std::chrono::milliseconds(0));
    // Ends the Delay of every exchange on its way: each goes on at once, as a held request
    // that a test lets go (a Delay of kEventBound holds one until then).
    void letDelayedGo();
    // How many exchanges are on their way now.
    std::size_t onItsWay() const;
    // How many faults given by fault() have not met their exchange yet.
    std::size_t faultsWaiting() const;
    // Drops the faults given by fault() that have not met their exchange yet, as a network
    // that works again; answers how many there were. Exchanges on their way keep theirs.
    std::size_t forgetFaults();

    // Every request and every answer waits this long on its way from now on, a slow network
    // (0: none).
    void setLatency(std::chrono::milliseconds eachWay);

    // Every exchange so far.
    std::vector<Exchange> exchanges() const;
    // How many exchanges so far went to `path` (any host), counting every time the client
    // sent the request.
    std::size_t exchangesTo(const std::string& path) const;

    // Called with a line for each exchange that ends and each connection that closes under
    // one, from the relay's threads (a program that walks with it prints them).
    void setLog(std::function<void(const std::string&)> log);

    struct State;

  private:
    const std::shared_ptr<State> state_;
    TestServiceEnvironment* env_ = nullptr;
};

// A fault's name for logs and failure messages.
const char* nameOf(WireRelay::Fault fault);
