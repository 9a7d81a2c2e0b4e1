#include <filesystem>

#include "engine/core/exceptions.h"
#include "engine/download/app_manifest_downloader.h"
#include "engine/download/download_manager.h"
#include "engine_test.h"
#include "platform/handles.h"
#include "tests/support/files.h"
#include "tests/support/nginx.h"
#include "tests/support/processes.h"
#include "tests/support/scripted_server.h"

namespace test {
namespace {

namespace fs = std::filesystem;
using namespace NB;
using testing::AllOf;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Key;
using testing::Not;

class Download : public EngineTest {
protected:
    Download() { writeFile(esdFolder + "/mine.zip", "user's"); }

    // The base of the addresses in a description, which brings its own "/".
    static std::string baseOf(const std::string& url) { return url.substr(0, url.size() - 1); }

    NBTAVProduct& offered(std::vector<SamplePackage> packages = {
                              {"Core", {{"file", randomBytes(300'000)}}}}) {
        return publish({.packages = std::move(packages)}, baseOf(server.url()));
    }

    nbtavStatus download(NBTAVProduct& product) {
        owner.bag.setProperty("esdDirectory", esdFolder);
        startAll(NBWorkflowType::Download, product);
        return finish().status;
    }

    nbtavStatus fetchDescription(const std::string& address, const NBProperty::Map& properties = {}) {
        try {
            AppManifestDownloader(progress).downloadAppJsonAsFile("SMPL", "1.0", address, esdFolder,
                                                                  NBProperty(properties));
            return NBTAV_OK;
        } catch (const CException& error) {
            return error.code();
        }
    }

    const std::string esdFolder = at("esd");
    ScriptedServer server{mediaFolder};
};

TEST_F(Download, PackagesGoFromAServerToTheMachineAndOffItAgain) {
    const Nginx nginx(mediaFolder);
    std::vector<SamplePackage> packages;
    Tree expected = {{"mine", "user's"}};
    for (const std::string name : {"A", "B", "C", "D"}) {
        packages.push_back({name, {{name + "/data", randomBytes(200'000, name[0])}}});
        expected.insert({{name, "<folder>"}, *packages.back().files.begin()});
    }
    writeFile(installDir + "/mine", "user's");
    owner.bag.setProperty("esdDirectory", esdFolder);

    ASSERT_EQ(install(publish({.packages = packages}, baseOf(nginx.url()))), 0u);
    EXPECT_TRUE(treeOf(installDir) == expected);
    EXPECT_EQ(treeOf(esdFolder), (Tree{{"mine.zip", "user's"}}));
    EXPECT_THAT(workFolders(), IsEmpty());

    writeFile(
        at("digests"),
        sql("SELECT hash.Value || '  ' || file.Value FROM package_installation_meta_info AS hash JOIN "
            "package_installation_meta_info AS file USING (PackageName) WHERE file.Key = 'UninstallTAVX' "
            "AND hash.Key = 'UninstallTAVXHash' AND hash.Value = upper(hash.Value)"));
    EXPECT_EQ(shell("sha1sum --check " + shellWord(at("digests")) + " | grep -c ': OK$'"), "4\n");

    EXPECT_EQ(uninstall(), 0u);
    EXPECT_EQ(treeOf(installDir), (Tree{{"mine", "user's"}}));
    EXPECT_THAT(treeOf(at("Library/Application Support/Kelvo/Installers/uninstallXml")), IsEmpty());
    EXPECT_EQ(sql("SELECT * FROM package_installation_info; SELECT * FROM package_installation_meta_info"),
              "");
}

TEST_F(Download, PackagesShareTheEsdFolder) {
    NBTAVProduct& product = offered({{"A"}, {"B"}});
    ASSERT_EQ(download(product), 0u);

    for (const auto& package : product.packages) {
        const std::string name = "/" + package->name() + ".zip";
        EXPECT_EQ(package->downloadedArchive, esdFolder + name);
        package->removeWorkFolders();
        EXPECT_EQ(readFile(esdFolder + name), readFile(mediaFolder + name));
    }
}

TEST_F(Download, AMirrorKeepsTheServersLayout) {
    NBTAVProduct& product = offered({{"A"}, {"B"}});
    for (const std::string name : {"A", "B"}) {
        writeFile(mediaFolder + "/cdn/" + name + "/" + name + ".zip",
                  readFile(mediaFolder + "/" + name + ".zip"));
        product.getPackageWithName(name)->setProperty("Path", "/" + name + "/" + name + ".zip");
    }
    fs::rename(mediaFolder + "/A.xml", mediaFolder + "/cdn/A.xml");
    fs::rename(mediaFolder + "/B.xml", mediaFolder + "/cdn/validation.xml");
    product.packages[1]->setProperty("ValidationURL", "http://replaced.invalid/validation.xml");
    owner.bag.mergeProperties({{"replicateServerDirectoryStructure", "true"},
                               {"TuvorCDNURL", server.url("cdn")},
                               {"TuvorValidationURL", server.url("cdn")}});

    ASSERT_EQ(download(product), 0u);
    EXPECT_THAT(treeOf(esdFolder), ElementsAre(Key("A"), Key("A/A.xml"), Key("A/A.zip"), Key("B"),
                                               Key("B/B.zip"), Key("B/validation.xml"), Key("mine.zip")));
}

TEST_F(Download, NamesThatLeaveTheFolderAreRefusedBeforeAnythingIsMade) {
    owner.bag.setProperty("replicateServerDirectoryStructure", "true");
    const std::pair<const char*, const char*> cases[] = {
        {"Path", "/new/../../A.zip"}, {"Path", "/new\\..\\../A.zip"},      {"Path", "/new/"},
        {"Path", "/new/."},           {"ValidationURL", "http://host/.."}, {"ValidationURL", ""}};
    for (const auto& [key, value] : cases) {
        NBTAVProduct& product = offered({{"A"}});
        product.packages[0]->setProperty(key, value);
        EXPECT_EQ(download(product), 113u) << value;
    }
    EXPECT_THAT(treeOf(esdFolder), ElementsAre(Key("mine.zip")));
    EXPECT_THAT(server.requests(), IsEmpty());
}

TEST_F(Download, AFailureHasItsStatusAndLeavesNoFolder) {
    const std::pair<nbtavStatus, std::function<void(NBTAVPackage&)>> cases[] = {
        {125, [&](auto&) { fs::remove(mediaFolder + "/Core.zip"); }},
        {126, [&](auto& package) { package.setProperty("DownloadSize", "1"); }},
        {128,
         [&](auto& package) {
             fs::rename(mediaFolder + "/Core.zip", mediaFolder + "/Core.bin");
             package.setProperty("Path", "/Core.bin");
         }},
    };
    for (const auto& [status, spoil] : cases) {
        NBTAVProduct& product = offered();
        spoil(*product.packages[0]);
        EXPECT_EQ(install(product), status);
        EXPECT_THAT(workFolders(), IsEmpty());
    }
}

TEST_F(Download, ACancelRemovesThePrivateFolder) {
    server.script([](const HttpRequest& request, HttpReply& reply) {
        if (request.target.ends_with(".zip") && request.wantsContent()) reply.fault = HttpReply::Fault::Stall;
    });
    startAll(NBWorkflowType::Install, offered());
    ASSERT_TRUE(eventually([&] { return server.stalled() > 0; }));
    ASSERT_EQ(workFolders().size(), 1u);
    EXPECT_EQ(modeOf(workFolders()[0]), 0700u);

    cancel();
    EXPECT_EQ(finish().status, 129u);
    EXPECT_THAT(workFolders(), IsEmpty());
}

TEST_F(Download, PromptRetriesGoOnWithTheSameHeaders) {
    constexpr int kRefusals = 10;
    server.script([refused = 0](const HttpRequest&, HttpReply& reply) mutable {
        if (refused++ < kRefusals) reply = {.status = 407};
    });
    int waits = 0;
    host.onReport = [&](const Report& report) {
        if (report.state != WorkflowState::Waiting) return;
        EXPECT_EQ(report.status, 124u);
        owner.bag.setProperty("ProxyPassword", std::to_string(++waits));
        processor.retryManagers(NBWorkflowType::Install);
    };
    owner.bag.setProperty("x-api-key", "own key");

    EXPECT_EQ(install(offered()), 0u);
    EXPECT_EQ(waits, kRefusals);
    for (HttpRequest request : server.requests()) {
        EXPECT_EQ(request.headers["x-api-key"], "own key") << request.target;
        EXPECT_EQ(request.headers["x-kelvo-app-id"], "wupc-nbcore-desktop");
    }
}

TEST_F(Download, APromptCancelEndsTheWait) {
    server.script([](const HttpRequest&, HttpReply& reply) { reply = {.status = 407}; });
    host.onReport = [&](const Report& report) {
        if (report.state == WorkflowState::Waiting) cancel();
    };
    NBTAVProduct& product = offered();
    for (int race = 0; race < 20; ++race) {
        ASSERT_EQ(install(product), 129u);
        EXPECT_THAT(workFolders(), IsEmpty());
    }
}

TEST_F(Download, ADeadConnectionIsForcedThreeTimesAndThenFatal) {
    server.script([](const HttpRequest& request, HttpReply& reply) {
        if (request.target.ends_with(".zip") && request.wantsContent()) reply.fault = HttpReply::Fault::Close;
    });
    NBTAVPackage& package = *offered().packages[0];
    begin(NBWorkflowType::Install);
    progress.addTaskToTrack(package, NBActionType::Download);

    DownloadManager impatient({.retryDelay = {}});
    const platform::ScopeGuard stop([&] { impatient.stopManagerThread(); });
    impatient.addTask({NBActionType::Download, &package, false, &progress, &package});
    impatient.startManagerThread();

    EXPECT_EQ(host.waitFor(WorkflowState::Failed).status, 119u);
    EXPECT_THAT(log.text(),
                AllOf(HasSubstr("force retry for the '2' time"), Not(HasSubstr("for the '3' time"))));
}

TEST_F(Download, TheDescriptionIsAskedForByItsQuery) {
    server.script([](const HttpRequest& request, HttpReply& reply) { reply = {.body = request.target}; });
    const std::string fetched = esdFolder + "/Application.json";

    EXPECT_EQ(fetchDescription(server.url("apps")), 0u);
    EXPECT_EQ(readFile(fetched), "/apps?name=SMPL&version=1.0&platform=osx10-64&platform=osx10");
    EXPECT_EQ(fetchDescription(server.url("apps"), {{"Platform", "osx10"}, {"BuildVersion", "7"}}), 0u);
    EXPECT_EQ(readFile(fetched), "/apps?name=SMPL&version=1.0&platform=osx10&build=7");
    EXPECT_EQ(server.requests().back().headers["x-api-key"], "QT_WN_KRB_4_2");
}

TEST_F(Download, ADescriptionThatFailsIsNotWaitedFor) {
    const std::pair<HttpReply, nbtavStatus> cases[] = {
        {{.status = 404}, 125}, {{.status = 407}, 124}, {{.fault = HttpReply::Fault::Reset}, 113}};
    for (const auto& [answer, status] : cases) {
        // The folder may be one that an earlier download made complete, for an install without the server.
        writeFile(esdFolder + "/Application.json", "complete");
        server.script([answer = answer](const HttpRequest&, HttpReply& reply) { reply = answer; });
        EXPECT_EQ(fetchDescription(server.url("apps")), status);
        EXPECT_EQ(treeOf(esdFolder), (Tree{{"Application.json", "complete"}, {"mine.zip", "user's"}}));
    }
}

TEST_F(Download, ACancelReachesTheDescription) {
    server.script([&](const HttpRequest&, HttpReply& reply) {
        reply.fault = HttpReply::Fault::Stall;
        progress.cancelUnlessSettled();
    });
    begin(NBWorkflowType::Install);
    EXPECT_THROW(fetchDescription(server.url("apps")), EException);
}

}  // namespace
}  // namespace test
