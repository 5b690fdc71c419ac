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
    writeConfiguration(authority_->writeCaPem(folder_.string()));

    PkiKeyConfiguration keys;
    if (!keys.setKey(PkiService::Vaza, kEnvironment, vazaKey().modulusHex(),
                     vazaKey().exponentHex()) ||
        !keys.setKey(PkiService::Ips, kEnvironment, ipsKey().modulusHex(),
                     ipsKey().exponentHex())) {
        throw std::runtime_error("test keys refused");
    }
    PkiKeyConfiguration::setShared(keys);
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
    writeConfiguration(caFile);
}

void TestServiceEnvironment::writeConfiguration(const std::filesystem::path& caFile) {
    const std::string port = std::to_string(server_->port());
    std::string connectTo;
    for (const char* host : {kServerHost, kWebHost, kApiHost}) {
        if (!connectTo.empty()) connectTo += ",";
        connectTo += std::string(R"({"host":")") + host +
                     R"(","port":443,"address":"127.0.0.1","addressPort":)" + port + "}";
    }
    std::ofstream out(folder_ / "deployment.json");
    out << R"({"reachabilityHost":"reach.test1.dazodoz.no","environments":{")" << kEnvironment
        << R"(":{"serverHost":")" << kServerHost << R"(","webHost":")" << kWebHost
        << R"(","caBundle":")" << caFile.string() << R"(","connectTo":[)" << connectTo << "]}}}";
    out.close();
    if (!DeploymentSetup::applyFromResources(kEnvironment)) {
        throw std::runtime_error("test deployment configuration refused");
    }
}
