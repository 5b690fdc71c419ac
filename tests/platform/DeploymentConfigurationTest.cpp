/*
 * Checks how deployment JSON turns into a configuration and, from there, into the connection
 * settings an HTTP client is given. The parsing tests hand text straight to fromJson together with
 * a folder, so they need no file and can compare the result with fixed paths. The later tests go
 * through loadDefault and defaultFile, which take their folder from ResourceFolder. That folder
 * and the environment variables belong to the whole process, so a test that changes them has to
 * put them back for the tests that run after it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "DeploymentConfiguration.h"
#include "LogCapture.h"
#include "MainLoop.h"
#include "ResourceFolder.h"

namespace {

// One text covers both kinds of result: members kept as they stand, and settings that
// connectionSettings derives for a named environment. TEST1 and TEST2 differ in having a relative
// and an absolute bundle path, and TEST0 is the one marked for development.
TEST(DeploymentConfigurationTest, ReadsEnvironmentsTrustAndConnectTo) {
    const auto configuration = DeploymentConfiguration::fromJson(
        R"({"reachabilityHost":"www.example.no",
            "serverKeys":"keys/servers.json",
            "developmentServer":{"host":"192.0.2.10:8080","servletPath":"/dev/servlet"},
            "environments":{
              "PROD":{"serverHost":"vaza.example.no","webHost":"id.example.no"},
              "TEST1":{"caBundle":"ca/test.pem","connectTo":[
                {"host":"vaza.test1.example.no","port":443,"address":"127.0.0.1","addressPort":8443},
                {"host":"id.test1.example.no","port":443,"address":"[::1]","addressPort":9443}]},
              "TEST2":{"caBundle":"/etc/other.pem"},
              "TEST0":{"development":true}}})",
        "/opt/app/resources");
    // The checks below dereference the result, so a refused text has to stop the test here.
    ASSERT_TRUE(configuration.has_value());
    EXPECT_EQ(configuration->reachabilityHost, "www.example.no");
    // A relative path is resolved against the folder given as second argument: /opt/app/resources
    // and keys/servers.json give /opt/app/resources/keys/servers.json.
    EXPECT_EQ(configuration->serverKeys, "/opt/app/resources/keys/servers.json");
    EXPECT_EQ(configuration->developmentHost, "192.0.2.10:8080");
    EXPECT_EQ(configuration->developmentServletPath, "/dev/servlet");
    EXPECT_EQ(configuration->environment("PROD")->serverHost, "vaza.example.no");
    EXPECT_EQ(configuration->environment("PROD")->webHost, "id.example.no");

    const HttpConnectionSettings test1 = configuration->connectionSettings("TEST1");
    EXPECT_EQ(test1.extraCaBundles,
              std::vector<std::filesystem::path>{"/opt/app/resources/ca/test.pem"});
    // Stops on a wrong size, because the next lines index the second entry.
    ASSERT_EQ(test1.connectTo.size(), 2u);
    // The brackets around an IPv6 address are part of the stored value and are not stripped.
    EXPECT_EQ(test1.connectTo[1].address, "[::1]");
    EXPECT_EQ(test1.connectTo[1].addressPort, 9443);
    // An absolute bundle path stays as written, without the folder in front.
    EXPECT_EQ(configuration->connectionSettings("TEST2").extraCaBundles,
              std::vector<std::filesystem::path>{"/etc/other.pem"});
    // Nothing extra where the configuration says nothing; plain http only in development.
    EXPECT_TRUE(configuration->connectionSettings("PROD").extraCaBundles.empty());
    // TEST5 is not in the text at all. Asking for its settings is no error and gives no mapping.
    EXPECT_TRUE(configuration->connectionSettings("TEST5").connectTo.empty());
    EXPECT_TRUE(configuration->connectionSettings("TEST0").plainHttpAllowed);
    for (const char* name : {"PROD", "TEST1", "TEST2", "TEST5"}) {
        EXPECT_FALSE(configuration->connectionSettings(name).plainHttpAllowed) << name;
    }

    const auto withoutKeys = DeploymentConfiguration::fromJson(R"({"serverKeys":""})", "/r");
    ASSERT_TRUE(withoutKeys.has_value());
    EXPECT_FALSE(withoutKeys->serverKeys.has_value());
}

// A single unusable member refuses the whole text: the result is empty, not a configuration with
// that member left out.
TEST(DeploymentConfigurationTest, RefusesWhatCannotBeUsed) {
    // The cases go from the outside in: text that is not one JSON object, members of the wrong
    // type, hosts holding a slash or a blank, then connect-to entries with port 0 or no
    // addressPort, and a development server without its servletPath.
    const char* bad[] = {
        "not json",
        R"({"reachabilityHost":"www.example.no"} trailing)",
        "[]",
        R"({"environments":[]})",
        R"({"environments":{"PROD":{"serverHost":"vaza.example.no/evil"}}})",
        R"({"environments":{"PROD":{"webHost":"id example"}}})",
        R"({"environments":{"PROD":{"caBundle":true}}})",
        R"({"environments":{"TEST0":{"development":"yes"}}})",
        R"({"environments":{"PROD":{"connectTo":[{"host":"a.no","port":0,"address":"127.0.0.1","addressPort":1}]}}})",
        R"({"environments":{"PROD":{"connectTo":[{"host":"a.no","port":443,"address":"127.0.0.1"}]}}})",
        R"({"environments":{"PROD":{"connectTo":[{"host":"a.no:1","port":443,"address":"1.2.3.4","addressPort":1}]}}})",
        R"({"developmentServer":{"host":"192.0.2.10"}})",
        R"({"reachabilityHost":"a b"})",
        R"({"serverKeys":["a.json"]})",
    };
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(DeploymentConfiguration::fromJson(text, "/r").has_value());
    }
}

// Host names end up in URLs and connect-to lines, where a stray bracket, colon or port
// text sends every request astray; each is refused with the reason in the log.
TEST(DeploymentConfigurationTest, HostsAndPortsMustBeUsable) {
    // Splices the host into the JSON without escaping, so a case must not use a quote or a
    // backslash, or it would test the JSON syntax instead of the host.
    const auto environment = [](const std::string& member, const std::string& host) {
        return R"({"environments":{"PROD":{")" + member + R"(":")" + host + R"("}}})";
    };
    // Gives a servletPath each time, because a development server without one is refused for that
    // alone and the host would not be what is tested.
    const auto development = [](const std::string& host) {
        return R"({"developmentServer":{"host":")" + host + R"(","servletPath":"/s"}})";
    };
    // Both ports are fixed and usable, which leaves the host and the address as the only possible
    // reasons for a refusal.
    const auto connectTo = [](const std::string& host, const std::string& address) {
        return R"({"environments":{"TEST1":{"connectTo":[{"host":")" + host +
               R"(","port":443,"address":")" + address + R"(","addressPort":8443}]}}})";
    };
    struct Case {
        std::string json;
        // Empty when the file is read.
        std::string reason;
    };
    // The three kinds of host follow different rules. An environment's host and a connect-to
    // address take no port, while the development host may carry one from 1 to 65535, so 65536
    // fails by one. A dot at the end is accepted, but a leading or doubled dot leaves an empty
    // label. Brackets must enclose an IPv6 address and nothing else; with text directly after the
    // closing bracket the complaint is about IPv6, with a colon and a number it is about the port.
    const Case cases[] = {
        {environment("serverHost", "vaza.example.no"), ""},
        {environment("serverHost", "[2001:db8::1]"), ""},
        {environment("webHost", "id.example.no."), ""},
        {development("192.0.2.10:8080"), ""},
        {development("[::1]:8080"), ""},
        {development("dev.example.no"), ""},
        {connectTo("vaza.example.no", "[::1]"), ""},

        {environment("serverHost", "vaza[1].example.no"), "IPv6"},
        {environment("webHost", "id.example.no]"), "IPv6"},
        {environment("serverHost", "[vaza.example.no]"), "IPv6"},
        {environment("serverHost", "[::1"), "IPv6"},
        {environment("serverHost", "[::1]x"), "IPv6"},
        {environment("serverHost", "[::1]:443"), "no port"},
        {environment("serverHost", "vaza.example.no:443"), "no port"},
        {environment("webHost", "id..example.no"), "empty label"},
        {environment("webHost", ".example.no"), "empty label"},
        {R"({"reachabilityHost":"[www.example.no]"})", "IPv6"},
        {R"({"reachabilityHost":"www.example.no:80"})", "no port"},
        {connectTo("vaza.example.no", "[::1]:9"), "no port"},
        {connectTo("[vaza.example.no", "127.0.0.1"), "IPv6"},
        {connectTo("vaza.example.no", "127.0.0.1]"), "IPv6"},
        {development("192.0.2.10:http"), "port"},
        {development("192.0.2.10:"), "port"},
        {development("192.0.2.10:0"), "port"},
        {development("192.0.2.10:65536"), "port"},
        {development("192.0.2.10:+80"), "port"},
        {development("192.0.2.10:80:81"), "port"},
        {development("192.0.2.10]:80"), "IPv6"},
        {development("[::1]8080"), "IPv6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        // Made inside the loop and before the parse, so that it is in place when the reason for
        // this case is logged.
        LogCapture log;
        const auto configuration = DeploymentConfiguration::fromJson(c.json, "/r");
        // Reading and refusing are checked by one comparison: a case without a reason must be
        // read, one with a reason must not.
        EXPECT_EQ(configuration.has_value(), c.reason.empty()) << log.all();
        if (!c.reason.empty()) {
            EXPECT_TRUE(log.contains(c.reason)) << log.all();
        }
    }
}

TEST(DeploymentConfigurationTest, TheShippedFileLoadsFromTheResourceFolder) {
    // Drops a folder that an earlier test may have set, so that the lookup starts from the
    // default.
    ResourceFolder::resetPath();
    // With the variable set, the folder is whatever the person running the tests chose, so it is
    // checked for the shipped resources only when the variable is absent.
    if (std::getenv(ResourceFolder::kEnvironmentVariable) == nullptr) {
        EXPECT_TRUE(ResourceFolder::holdsShippedResources()) << ResourceFolder::path();
    }
    const auto shipped = DeploymentConfiguration::loadDefault();
    ASSERT_TRUE(shipped.has_value());
    EXPECT_EQ(shipped->environment("PROD")->serverHost, "vaza.dazodoz.no");
    EXPECT_FALSE(shipped->reachabilityHost.empty());
    // It names the server key file, which ships beside it.
    ASSERT_TRUE(shipped->serverKeys.has_value());
    // Shows that the path was resolved against the resource folder, since the test does not rely
    // on the working directory to find the file.
    EXPECT_TRUE(std::filesystem::is_regular_file(*shipped->serverKeys));
    // The shipped configuration trusts nothing beyond the system's authorities, and only
    // the development server's environment may be reached over plain http.
    for (const auto& [name, environment] : shipped->environments) {
        EXPECT_FALSE(environment.caBundle.has_value()) << name;
        EXPECT_TRUE(environment.connectTo.empty()) << name;
        // Comparing the two booleans checks both directions: TEST0 must be marked for development
        // and no other name may be.
        EXPECT_EQ(environment.development, name == "TEST0") << name;
    }

    // Moving the folder moves the default file with it. As nothing can be loaded from there,
    // loadDefault gives an empty result instead of falling back to built-in values.
    ResourceFolder::setPath("/nowhere");
    EXPECT_EQ(DeploymentConfiguration::defaultFile(), "/nowhere/deployment.json");
    EXPECT_FALSE(DeploymentConfiguration::loadDefault().has_value());
    ResourceFolder::resetPath();
}

// A bundle that cannot be read makes setConnectionSettings return false, yet the client holds the
// new settings afterwards, as the count of one bundle shows. The failure does not stick: settings
// without a bundle are accepted next.
TEST(DeploymentConfigurationTest, AnUnreadableCaBundleIsReported) {
    HttpClient client(MainLoop::main());
    EXPECT_FALSE(client.setConnectionSettings({{"/nowhere/ca.pem"}, {}}));
    EXPECT_EQ(client.connectionSettings().extraCaBundles.size(), 1u);
    EXPECT_TRUE(client.setConnectionSettings({}));
}

}  // namespace

// The variable moves the deployment file alone, and only in a development build: there the file is
// /service/data/deployment.json, otherwise it stays in the resource folder.
TEST(DeploymentConfigurationTest, ADevelopmentBuildTakesTheDeploymentAloneFromItsVariable) {
    ResourceFolder::resetPath();
    // Taken before the variable is set, as the value that must not change.
    const std::filesystem::path resources = ResourceFolder::path();
    ::setenv(ResourceFolder::kDeploymentVariable, "/service/data", 1);
    // The answers are stored in locals so that the variable is set only around these three calls
    // and is gone again before anything is compared.
    const std::filesystem::path file = DeploymentConfiguration::defaultFile();
    const std::filesystem::path stillResources = ResourceFolder::path();
    const bool shipped = ResourceFolder::holdsShippedResources();
    ::unsetenv(ResourceFolder::kDeploymentVariable);

    // A release build never lets its environment choose whom it trusts.
    EXPECT_EQ(file, ResourceFolder::isDevelopmentBuild() ? "/service/data/deployment.json"
                                                         : resources / "deployment.json");
    EXPECT_EQ(stillResources, resources);
    EXPECT_TRUE(shipped) << "the pictures and texts stay the shipped ones";
    ResourceFolder::setPath("/nowhere");
    // The counterpart to the check above: holdsShippedResources does follow setPath, so its true
    // answer there was not a constant.
    EXPECT_FALSE(ResourceFolder::holdsShippedResources());
    ResourceFolder::resetPath();
}
