#include <gtest/gtest.h>

#include "Environment.h"
#include "SessionCache.h"

namespace {

TEST(Environment, UnknownNamesGiveProduction) {
    for (const char* name : {"test1", "", "PROD2", "prod"}) {
        const Environment environment(name);
        EXPECT_EQ(environment.env(), "PROD") << name;
        EXPECT_EQ(environment.vazaUrl(), "https://vaza.dazodoz.no/vaza/service");
        EXPECT_EQ(environment.daruUrl(), "https://id.dazodoz.no/daru/service?format=json");
        EXPECT_EQ(environment.qxcodeVazaUrl(), "https://vaza.dazodoz.no/vaza-qxcode/service");
    }
}

TEST(Environment, ServiceAddressesByEnvironment) {
    struct Case {
        const char* name;
        const char* vaza;
        const char* daru;
        const char* qxcode;
    };
    const Case cases[] = {
        {"TEST1", "https://vaza.test1.dazodoz.no/vaza/service",
         "https://id.test1.dazodoz.no/daru/service?format=json",
         "https://vaza.test1.dazodoz.no/vaza-qxcode/service"},
        {"TEST23", "https://vaza.testnif.dazodoz.no/vaza/service",
         "https://id.test23.dazodoz.no/daru/service?format=json",
         "https://vaza.testnif.dazodoz.no/vaza-qxcode/service"},
        {"TESTNIF", "https://vaza.testnif.dazodoz.no/vaza/service",
         "https://id.testnif.dazodoz.no/daru/service?format=json", ""},
        {"TEST0", "https://192.0.2.10:8080/vaza-dev/servlet",
         "http://192.0.2.10:8080/daru/service?format=json", ""},
    };
    for (const Case& c : cases) {
        const Environment environment = Environment::environmentWithString(c.name);
        EXPECT_EQ(environment.env(), c.name);
        EXPECT_EQ(environment.vazaUrl(), c.vaza);
        EXPECT_EQ(environment.daruUrl(), c.daru);
        EXPECT_EQ(environment.qxcodeVazaUrl(), c.qxcode);
    }
}

TEST(Environment, EveryServiceIsHttpsButTheDevelopmentServersIdentification) {
    for (const char* name : {"PROD", "TEST1", "TEST11", "TEST12", "TEST2", "TEST22", "TEST23",
                             "TEST3", "TEST4", "TEST5", "TESTNIF", "TEST0"}) {
        SCOPED_TRACE(name);
        const Environment environment(name);
        EXPECT_EQ(environment.vazaUrl().rfind("https://", 0), 0u);
        if (environment.env() != "TEST0") {
            EXPECT_EQ(environment.daruUrl().rfind("https://", 0), 0u);
        }
        if (!environment.qxcodeVazaUrl().empty()) {
            EXPECT_EQ(environment.qxcodeVazaUrl().rfind("https://", 0), 0u);
        }
    }
}

TEST(Environment, HostTableCanBeReplaced) {
    const EnvironmentHostTable original = Environment::hostTable();
    EnvironmentHostTable table = original;
    table.hosts["TEST12"] = {"vaza.test12.example.test", "id.test12.example.test"};
    Environment::setHostTable(table);
    const Environment environment("TEST12");
    Environment::setHostTable(original);
    EXPECT_EQ(environment.vazaUrl(), "https://vaza.test12.example.test/vaza/service");
    EXPECT_EQ(environment.getSelfServiceHost(), "https://api.test12.example.test/selfservice-api");
    EXPECT_EQ(environment.description(),
              "Env: TEST12, vazaUrl: https://vaza.test12.example.test/vaza/service, daruUrl: "
              "https://id.test12.example.test/daru/service?format=json");
}

TEST(Environment, SelfServiceBaseDropsTheFirstLabel) {
    EXPECT_EQ(
        Environment::getSelfServiceHostFromUrl("https://id.dazodoz.no/daru/service?format=json"),
        "https://api.dazodoz.no/selfservice-api");
    EXPECT_EQ(Environment::getSelfServiceHostFromUrl("https://id.test2.dazodoz.no:8443/x"),
              "https://api.test2.dazodoz.no/selfservice-api");
    EXPECT_EQ(Environment("TEST5").getSelfServiceHost(),
              "https://api.test5.dazodoz.no/selfservice-api");
}

TEST(SessionCache, IsSharedAndDescribesOnlyLengths) {
    SessionCache& cache = SessionCache::sharedCache();
    EXPECT_EQ(&cache, &SessionCache::sharedCache());
    cache.setSessionKey(Bytes(24, 0x41));
    cache.setChallengeId(Bytes{1, 2});
    EXPECT_EQ(
        cache.description(),
        "SessionCache: {sessionKey= <24 bytes>, requestKey2cc= (none), challengeId= <2 bytes>, "
        "challengeData= (none)}");
    cache.resetForTesting();
    EXPECT_FALSE(cache.sessionKey().has_value());
}

}  // namespace
