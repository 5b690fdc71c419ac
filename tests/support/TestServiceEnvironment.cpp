#include "TestServiceEnvironment.h"

#include <stdlib.h>

#include <fstream>
#include <stdexcept>

#include "DeploymentSetup.h"
#include "Environment.h"
#include "HttpCookieStore.h"
#include "PkiKeyConfiguration.h"
#include "ResourceFolder.h"
#include "SessionCache.h"

TestServiceEnvironment::TestServiceEnvironment() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vaz-resources-XXXXXX");
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("Cannot make a resource folder");
    folder_ = pattern;
    authority_ = std::make_unique<TestCertificateAuthority>(
        std::vector<std::string>{kServerHost, kWebHost, kApiHost});
    server_ = std::make_unique<TestServer>(*authority_);

    ResourceFolder::setPath(folder_);
    // The servers' public keys reach the client as a deployment's would: in a key file
    // the deployment configuration names.
    std::ofstream keys(folder_ / kServerKeysFile);
    keys << R"({"vaza":{")" << kEnvironment << R"(":{"modulus":")" << vazaKey().modulusHex()
         << R"(","exponent":")" << vazaKey().exponentHex() << R"("}},"ips":{")" << kEnvironment
         << R"(":{"modulus":")" << ipsKey().modulusHex() << R"(","exponent":")"
         << ipsKey().exponentHex() << R"("}}})";
    keys.close();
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
    return Environment(kEnvironment).vazaUrl();
}
std::string TestServiceEnvironment::daruUrl() const {
    return Environment(kEnvironment).daruUrl();
}

void TestServiceEnvironment::trustOnly(const std::filesystem::path& caFile) {
    caFile_ = caFile;
    writeConfiguration();
}

void TestServiceEnvironment::withoutServerKeys() {
    namesServerKeys_ = false;
    writeConfiguration();
}

void TestServiceEnvironment::writeConfiguration() {
    const std::string port = std::to_string(server_->port());
    std::string connectTo;
    for (const char* host : {kServerHost, kWebHost, kApiHost}) {
        if (!connectTo.empty()) connectTo += ",";
        connectTo += std::string(R"({"host":")") + host +
                     R"(","port":443,"address":"127.0.0.1","addressPort":)" + port + "}";
    }
    std::ofstream out(folder_ / "deployment.json");
    out << R"({"reachabilityHost":"reach.test1.dazodoz.no",)";
    if (namesServerKeys_) out << R"("serverKeys":")" << kServerKeysFile << R"(",)";
    out << R"("environments":{")" << kEnvironment << R"(":{"serverHost":")" << kServerHost
        << R"(","webHost":")" << kWebHost << R"(","caBundle":")" << caFile_.string()
        << R"(","connectTo":[)" << connectTo << "]}}}";
    out.close();
    if (!DeploymentSetup::applyFromResources(kEnvironment)) {
        throw std::runtime_error("test deployment configuration refused");
    }
}
