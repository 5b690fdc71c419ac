#include "TestServiceEnvironment.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>

#include "Base64.h"
#include "DataFolder.h"
#include "DeploymentSetup.h"
#include "DesCipher.h"
#include "Environment.h"
#include "HttpCookieStore.h"
#include "PkiKeyConfiguration.h"
#include "ResourceFolder.h"
#include "ServiceStore.h"
#include "SessionCache.h"

namespace {

const devserver::ServedEnvironment& testEnvironment() {
    static const devserver::ServedEnvironment environment{
        TestServiceEnvironment::kEnvironment, TestServiceEnvironment::kServerHost,
        TestServiceEnvironment::kWebHost, TestServiceEnvironment::kApiHost};
    return environment;
}

// The environment of that name with its hosts; TEST1 is served by the hosts above.
devserver::ServedEnvironment servedEnvironmentNamed(const std::string& name) {
    if (name == TestServiceEnvironment::kEnvironment) return testEnvironment();
    for (const devserver::ServedEnvironment& served : devserver::servedEnvironments()) {
        if (served.name == name) return served;
    }
    throw std::runtime_error("no environment " + name + " to serve");
}

void writeText(const std::filesystem::path& file, const std::string& text) {
    std::ofstream out(file);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

}  // namespace

TestServiceEnvironment::TestServiceEnvironment(const std::string& environment)
    : served_(servedEnvironmentNamed(environment)) {
    std::string pattern = (std::filesystem::temp_directory_path() / "vaz-resources-XXXXXX");
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("Cannot make a resource folder");
    folder_ = pattern;
    authority_ = std::make_unique<TestCertificateAuthority>(served_.hosts());
    service_ = std::make_unique<devserver::SimulatedService>(vazaKey(),
                                                             devserver::ServiceStore::inMemory());
    server_ = std::make_unique<TestServer>(*authority_);
    service_->serve(*server_, {served_});
    service_->serveIdentification(*server_, {served_}, ipsKey());
    service_->serveSelfService(*server_, {served_.apiHost});
    service_->serveCardCheck(*server_, {served_.webSiteHost()});

    ResourceFolder::setPath(folder_);
    // The servers' public keys reach the client as a deployment's would: in a key file
    // the deployment configuration names, written as the devserver program writes it.
    writeText(folder_ / devserver::DataFolder::kKeyConfigurationFile,
              devserver::keyConfigurationJson({served_}, vazaKey(), ipsKey()));
    caFile_ = authority_->writeCaPem(folder_.string());
    writeConfiguration();

    HttpCookieStore::shared().removeAllCookies();
    SessionCache::sharedCache().resetForTesting();
}

TestServiceEnvironment::~TestServiceEnvironment() {
    DeploymentSetup::resetForTesting();
    PkiKeyConfiguration::resetSharedForTesting();
    HttpCookieStore::shared().removeAllCookies();
    SessionCache::sharedCache().resetForTesting();
    ResourceFolder::resetPath();
    server_.reset();
    service_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

const reference::RsaKeyPair& TestServiceEnvironment::vazaKey() {
    static const reference::RsaKeyPair key(2048);
    return key;
}

const reference::RsaKeyPair& TestServiceEnvironment::ipsKey() {
    static const reference::RsaKeyPair key(2048);
    return key;
}

std::string TestServiceEnvironment::vazaUrl() const {
    return Environment(served_.name).vazaUrl();
}
std::string TestServiceEnvironment::daruUrl() const {
    return Environment(served_.name).daruUrl();
}

void TestServiceEnvironment::trustOnly(const std::filesystem::path& caFile) {
    caFile_ = caFile;
    writeConfiguration();
}

void TestServiceEnvironment::withoutServerKeys() {
    namesServerKeys_ = false;
    writeConfiguration();
}

void TestServiceEnvironment::connectThrough(int port) {
    connectPort_ = port;
    writeConfiguration();
}

void TestServiceEnvironment::connectDirectly() {
    connectPort_.reset();
    writeConfiguration();
}

int TestServiceEnvironment::refusedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

void TestServiceEnvironment::writeConfiguration() {
    writeText(folder_ / "deployment.json",
              devserver::deploymentJson(
                  {served_}, caFile_.string(), connectPort_.value_or(server_->port()),
                  namesServerKeys_ ? devserver::DataFolder::kKeyConfigurationFile : ""));
    if (!DeploymentSetup::applyFromResources(served_.name)) {
        throw std::runtime_error("test deployment configuration refused");
    }
}

std::optional<devserver::IssuedAssignment> TestServiceEnvironment::assignmentForHolderAlone(
    const std::string& nationalId, const devserver::AssignmentOrder& order) {
    auto issued = service_->createAssignment(nationalId, order);
    const auto holder = service_->enrolledUser(nationalId);
    if (!issued || !holder) return issued;
    const auto sealed = dataFromBase64EncodedString(issued->payload);
    if (!sealed) return std::nullopt;
    auto plain = des3_decrypt_buffer(*sealed, holder->challengeRequestKey);
    if (!plain || plain->empty()) return std::nullopt;
    const auto people = service_->enrolledUsers();
    for (unsigned attempt = 0; attempt < 256; ++attempt) {
        (*plain)[0] = static_cast<std::uint8_t>(attempt);
        const auto resealed = des3_encrypt_buffer(*plain, holder->challengeRequestKey);
        if (!resealed) return std::nullopt;
        const bool opensForAnother =
            std::any_of(people.begin(), people.end(), [&](const devserver::EnrolledUser& other) {
                return other.nationalId != nationalId &&
                       des3_decrypt_buffer(*resealed, other.challengeRequestKey).has_value();
            });
        if (!opensForAnother) {
            issued->payload = base64EncodedString(*resealed);
            return issued;
        }
    }
    return std::nullopt;
}
