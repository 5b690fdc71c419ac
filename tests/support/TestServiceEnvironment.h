#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "DataFolder.h"
#include "OpenSslReference.h"
#include "SimulatedService.h"
#include "TestCertificateAuthority.h"
#include "TestServer.h"

// The test environment every end-to-end test of the service client talks to: the
// environment TEST1 with its real host names (binary service, identification service,
// self-service API), served by one TestServer on 127.0.0.1 under a throw-away
// authority, with the simulated service answering the binary service and the self-service
// API from an in-memory store. The client learns authority, address and the servers' RSA public
// keys only through a deployment configuration in a temporary resource folder (authority,
// connect-to mapping and the key file it names). A test may add routes of its own: they
// answer in place of the simulated service. Construct it on the main thread; the
// destructor puts every process-wide setting back.
class TestServiceEnvironment {
  public:
    static constexpr const char* kEnvironment = "TEST1";
    static constexpr const char* kServerHost = "vaza.test1.dazodoz.no";
    static constexpr const char* kWebHost = "id.test1.dazodoz.no";
    static constexpr const char* kApiHost = "api.test1.dazodoz.no";

    // `environment` names another environment to serve by its built-in host names (the
    // application's own start uses "PROD").
    explicit TestServiceEnvironment(const std::string& environment = kEnvironment);
    ~TestServiceEnvironment();
    TestServiceEnvironment(const TestServiceEnvironment&) = delete;
    TestServiceEnvironment& operator=(const TestServiceEnvironment&) = delete;

    TestServer& server() { return *server_; }
    devserver::SimulatedService& service() { return *service_; }
    const TestCertificateAuthority& authority() const { return *authority_; }
    // The services' key pairs, shared by every environment of the process (RSA key
    // generation is slow).
    static const reference::RsaKeyPair& vazaKey();
    static const reference::RsaKeyPair& ipsKey();

    const std::filesystem::path& resourceFolder() const { return folder_; }
    std::string vazaUrl() const;
    std::string daruUrl() const;

    // An assignment for `nationalId`, sealed again until it opens under its holder's key
    // alone among the people the service knows. About one payload in 256 also opens, with
    // a shorter padding, under someone else's key, and a pad holding both would then ask
    // whom it is for: tests of other roads push this one. Its first eight bytes, which
    // nobody reads, are all that changes.
    std::optional<devserver::IssuedAssignment> assignmentForHolderAlone(
        const std::string& nationalId, const devserver::AssignmentOrder& order = {});

    // Writes the deployment configuration again with `caFile` as the environment's
    // authority, and applies it.
    void trustOnly(const std::filesystem::path& caFile);
    // Writes the deployment configuration again without naming the server key file, and
    // applies it: the client then has no server key.
    void withoutServerKeys();
    // Writes the deployment configuration again with its connect-to mapping sending every
    // host to 127.0.0.1:`port` (a relay in front of the server), and applies it;
    // connectDirectly() maps the hosts to the server again.
    void connectThrough(int port);
    void connectDirectly();
    // A port on the loopback address where nothing listens: a connection to it is refused.
    static int refusedPort();

  private:
    void writeConfiguration();

    devserver::ServedEnvironment served_;
    std::filesystem::path folder_;
    std::filesystem::path caFile_;
    bool namesServerKeys_ = true;
    std::optional<int> connectPort_;
    std::unique_ptr<TestCertificateAuthority> authority_;
    std::unique_ptr<devserver::SimulatedService> service_;
    std::unique_ptr<TestServer> server_;
};
