#include "tests/host/end_to_end_test.h"
#include "tests/support/scripted_server.h"
#include "tests/support/tinyproxy.h"

namespace test {
namespace {

using testing::HasSubstr;
using testing::IsEmpty;

class NetworkTest : public EndToEndTest {
protected:
    SampleProduct product_{.packages = {{"Core", {{"tool", "tool"}}}}};
    const Tree files_ = {{"tool", "tool"}};
};

TEST_F(NetworkTest, ThroughAProxyAndNoSecretInAnyLog) {
    const Tinyproxy proxy("alice", "hunter2");
    const ScopedVariable variable("http_proxy", proxy.url());
    const Request request = online(product_).with("ProxyUserName", "alice");
    writeFile(at("Users/" + std::string(getenv("NBTAV_CONSOLE_USER")) + "/Library/Logs/ilm.trace"), "");
    static LogCapture logger;  // the library keeps it beyond this test
    ASSERT_EQ(nbtavSetLogger(&logger), NBTAV_OK);

    EXPECT_EQ(install(request.with("ProxyPassword", "hunter1")), NBTAV_ERROR_PROXY_AUTHENTICATION);
    ASSERT_EQ(install(request.with("proxypassword", "hunter2").with("x-api-key", "opensesame")), NBTAV_OK);
    EXPECT_EQ(filesOf(product_), files_);
    EXPECT_THAT(proxy.log(), HasSubstr("/Core.zip"));
    endSession();

    std::string written = log_.text() + logger.text();
    for (const auto& [path, content] : treeOf(root())) {
        written += content;
    }
    EXPECT_NE(written.find("| [TRACE] |"), std::string::npos) << "the download engine's log is missing";
    for (const char* secret : {"hunter", "YWxpY2U6aHVudGVy", "opensesame", "QT_WN_KRB_4_2"}) {
        EXPECT_EQ(written.find(secret), std::string::npos) << secret;
    }
}

TEST_F(NetworkTest, ARetryBringsThePasswordThatAPackageLacked) {
    const Tinyproxy proxy("alice", "hunter2");
    const ScopedVariable variable("http_proxy", proxy.url());
    const ScopedVariable exception("no_proxy", "localhost");
    Request request = online(product_);
    std::string& service = request.properties["TuvorPackageServiceURL"];
    service.replace(service.find("127.0.0.1"), 9, "localhost");

    ASSERT_EQ(install(request), NBTAV_ERROR_PROXY_AUTHENTICATION);
    session().retry(request.with("ProxyUserName", "alice").with("ProxyPassword", "hunter2"));
    ASSERT_EQ(session().await().status, NBTAV_OK);
    EXPECT_EQ(filesOf(product_), files_);
}

TEST_F(NetworkTest, TheUpdatersOverridesRedirectAllThreeServicesForTheSession) {
    online(product_, "http://nowhere.invalid");
    ScriptedServer server(site());
    const std::string url = server.url();
    const std::string port = std::to_string(std::stoi(url.substr(url.rfind(':') + 1)));
    const auto service = [&](const std::string& id, const std::string& path) {
        return "<Application appID='" + id + "'><Domain>http://127.0.0.1</Domain><Port>" + port +
               "</Port><URL>" + path + "</URL></Application>";
    };
    const std::string overrides =
        at("Library/Application Support/Kelvo/KEMUpdater/1.0/KelvoUpdater.overrides");
    writeFile(overrides, "<Overrides>" + service("GLTPackages", "superseded") + service("GLTPackages", "") +
                             service("GLTValidation", placeOf(product_)) +
                             service("CDNProducts", placeOf(product_)) + service("Other", "x") +
                             "</Overrides>");

    ASSERT_EQ(install(byVersion(product_)), NBTAV_OK);
    EXPECT_EQ(filesOf(product_), files_);
    EXPECT_EQ(server.requests().front().target,
              "/SMPL/1.0/osx10-64/Application.json?name=SMPL&version=1.0&platform=osx10-64");

    std::filesystem::remove(overrides);
    EXPECT_EQ(install(byVersion(product_)), NBTAV_ERROR_NOTHING_TO_DO);
}

TEST_F(NetworkTest, AMirrorGoesWhereTheHostSaysAndNotWhereTheServerDoes) {
    const std::string victim = newFolder();
    for (const char* name : {"ESDDIRECTORY", "validationDirectory", "packageServiceDirectory"}) {
        product_.members[name] = jsonText(victim);
    }
    Request request = online(product_).with("replicateServerDirectoryStructure", "true");
    const std::string mirror = request.product.esdDirectory = newFolder();

    ASSERT_EQ(download(request), NBTAV_OK);
    endSession();
    EXPECT_THAT(treeOf(victim), IsEmpty());
    for (const std::string& file :
         {placeOf(product_) + "/Application.json", std::string("Core.zip"), std::string("Core.xml")}) {
        EXPECT_TRUE(exists(mirror + "/" + file)) << file;
    }
}

}  // namespace
}  // namespace test
