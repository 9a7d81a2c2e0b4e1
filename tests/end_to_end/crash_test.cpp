#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <csignal>
#include <functional>
#include <ranges>

#include "tests/host/end_to_end_test.h"
#include "tests/support/processes.h"
#include "tests/support/scripted_server.h"
#include "tests/support/validation_data.h"

namespace test {
namespace {

using testing::AnyOf;
using testing::IsEmpty;
using testing::UnorderedElementsAre;

constexpr int kKilled = 128 + SIGKILL;

std::atomic<int> stepsToLive;

// These lines mark the steps between which the disk and the database disagree.
void dieAtAStep(int, const char*, const char*, const char*, const char*, const char* format, ...) {
    constexpr std::array kSteps = {"Executing", "Creating Mac alias", "Written Package", "Updating DB"};
    const auto begins = [&](const char* step) { return std::string_view(format).starts_with(step); };
    if (std::ranges::any_of(kSteps, begins) && --stepsToLive == 0) raise(SIGKILL);
}

// Kills the process as it reports a deletion or a finished task, so that a version is caught with some of its
// files gone, or with none of its packages left.
void dieAtADeletion(int, const char*, const char*, const char*, const char*, const char* format, ...) {
    const auto begins = [&](const char* step) { return std::string_view(format).starts_with(step); };
    if ((begins("Delet") || begins("Completed")) && --stepsToLive == 0) raise(SIGKILL);
}

std::string shortcutTo(const std::string& target) {
    return "<Shortcut><Target>" + target + "</Target><Directory>[KelvoCommon]/Links</Directory></Shortcut>";
}

// By the counters of a resume file.
int wholeSegmentsIn(const std::string& path) {
    const std::string text = exists(path) ? readFile(path) : "";
    const std::string counters = text.substr(0, text.find("<headers>"));
    const std::string whole = std::to_string(kSmallestSegment);
    int count = 0;
    for (size_t at = counters.find(whole); at != counters.npos; at = counters.find(whole, at + 1)) {
        ++count;
    }
    return count;
}

class CrashTest : public EndToEndTest {
protected:
    // Runs the workflow in another process. False if it has fewer steps, and so has come to its end.
    bool killedAt(int step, Session::Workflow workflow, const Request& request,
                  nbtavLogMessageFn dieAt = dieAtAStep) {
        endSession();
        ChildProcess host([&] {
            stepsToLive = step;
            char* id = nullptr;
            if (nbtavCreateSession(&id, dieAt, NBTAV_USER_MODE_DEFAULT) != NBTAV_OK) return 1;
            workflow(id, request.xml().c_str(), [](nbtavProgressInfo*) {});
            return static_cast<int>(nbtavTerminateSession(id));
        });
        const int status = host.wait();
        EXPECT_THAT(status, AnyOf(0, kKilled));
        return status == kKilled;
    }

    void expectToFinish(Session::Workflow workflow, const Request& request) {
        EXPECT_THAT(session().run(workflow, request), AnyOf(NBTAV_OK, NBTAV_ERROR_NOTHING_TO_DO));
    }

    void expectNothingLeft() {
        EXPECT_THAT(leftovers(), IsEmpty());
        EXPECT_EQ(sql("PRAGMA integrity_check; SELECT * FROM product_installation_meta_info; "
                      "SELECT * FROM package_installation_info; SELECT * FROM product_reference_info"),
                  "ok\n");
    }

    // Its second target outlasts the install directory when it is removed.
    const SamplePackage core_{
        .name = "Core",
        .files = {{"own/Tool.app/tool", "1"}, {"shared/old", "1"}},
        .assets = R"(<Asset source="[StagingFolder]/own" target="[INSTALLDIR]"/>
                     <Asset source="[StagingFolder]/shared" target="[KelvoCommon]/Shared"/>)",
        .commands = shortcutTo("[INSTALLDIR]/Tool.app") +
                    "<LocalizeFileName><Path>[INSTALLDIR]/Tool.app</Path>"
                    "<Name><Language locale='en_US'>Local.app</Language></Name></LocalizeFileName>"};
    const SampleProduct product_{.packages = {core_}};
    const SampleProduct library_{.code = "LIBR", .name = "Library", .packages = {{"Code", {{"code", "1"}}}}};
    const Request install_ = onMedia(product_).needing(onMedia(library_));
    const Tree files_ = {{"Local.app", "<folder>"}, {"Local.app/tool", "1"}};
};

TEST_F(CrashTest, TheSameRequestFinishesAnInstall) {
    int step = 1;
    for (; !HasFailure() && killedAt(step, nbtavInstallProduct, install_); ++step) {
        SCOPED_TRACE(step);
        expectToFinish(nbtavInstallProduct, install_);
        EXPECT_EQ(filesOf(product_), files_);
        EXPECT_TRUE(isInstalled(product_) && isInstalled(library_));
        EXPECT_EQ(uninstall(byVersion(product_)), NBTAV_OK);
        expectNothingLeft();
    }
    EXPECT_GT(step, 5);
}

TEST_F(CrashTest, TheSameRequestFinishesAnUpdate) {
    const SampleProduct next{.version = "1.1", .packages = {{"Core", {{"tool", "2"}}, "2.0"}}};
    const Request request = onMedia(next);
    const Request elsewhere = onMedia(product_).with("installDir", at("Elsewhere"));

    int step = 1;
    for (; install(elsewhere) == NBTAV_OK && killedAt(step, nbtavInstallUpdate, request); ++step) {
        SCOPED_TRACE(step);
        expectToFinish(nbtavInstallUpdate, request);
        EXPECT_EQ(treeOf(at("Elsewhere/Sample")), (Tree{{"tool", "2"}}));
        EXPECT_EQ(uninstall(byVersion(next)), NBTAV_OK);
        expectNothingLeft();
    }
    EXPECT_GT(step, 4);
}

TEST_F(CrashTest, TheSameRequestFinishesAnUninstall) {
    const Request request = byVersion(product_);
    int step = 1;
    for (; install(install_) == NBTAV_OK && killedAt(step, nbtavUnInstallProduct, request); ++step) {
        SCOPED_TRACE(step);
        expectToFinish(nbtavUnInstallProduct, request);
        expectNothingLeft();
    }
    EXPECT_GT(step, 4);
}

TEST_F(CrashTest, AVersionThatHasLostFilesIsNeitherInstalledNorLaunchedUntilTheRerun) {
    const std::string tool = "#!/bin/sh\n";
    const auto version = [&](const std::string& number, const std::string& content) {
        SampleProduct product{.version = number, .members = {{"AppLaunch", jsonText("[INSTALLDIR]/tool")}}};
        product.packages = {{"Core", {{"tool", tool}}, number}};
        for (const std::string name : {"a", "b", "c", "d/e", "d/f"}) {
            product.packages[0].files[name] = content;
        }
        return product;
    };
    const SampleProduct old = version("1.0", "old");
    const SampleProduct next = version("1.1", "new");
    const auto treeOfFiles = [](const SampleProduct& product) {
        Tree tree{{"d", "<folder>"}};
        tree.insert(product.packages[0].files.begin(), product.packages[0].files.end());
        return tree;
    };
    const Tree whole = treeOfFiles(old);

    const std::pair<Session::Workflow, Request> changes[] = {
        {nbtavInstallUpdate, onMedia(next)},
        {nbtavUnInstallProduct, byVersion(old)},
    };
    for (const auto& [workflow, request] : changes) {
        const bool isUpdate = workflow == nbtavInstallUpdate;
        int partlyRemoved = 0;
        int step = 1;
        for (; install(onMedia(old)) == NBTAV_OK && killedAt(step, workflow, request, dieAtADeletion);
             ++step) {
            SCOPED_TRACE(std::string(isUpdate ? "update" : "uninstall") + " " + std::to_string(step));
            if (filesOf(old) != whole) {
                ++partlyRemoved;
                EXPECT_FALSE(isInstalled(old));
                EXPECT_FALSE(isInstalled(byBaseVersion(old)));
                EXPECT_EQ(launch(byVersion(old)), NBTAV_ERROR_UNEXPECTED);
            }
            EXPECT_FALSE(isInstalled(next));

            ASSERT_EQ(session().run(workflow, request), NBTAV_OK);
            EXPECT_EQ(isInstalled(next), isUpdate);
            EXPECT_FALSE(isInstalled(old));
            if (isUpdate) {
                EXPECT_EQ(filesOf(next), treeOfFiles(next));
                EXPECT_EQ(launch(byVersion(next)), NBTAV_OK);
                ASSERT_EQ(uninstall(byVersion(next)), NBTAV_OK);
            }
            expectNothingLeft();
        }
        EXPECT_GT(partlyRemoved, 3);
    }
}

TEST_F(CrashTest, AnInstallRestoresWhatAnUninstallHadBegunToRemove) {
    const Request request = online(product_).needing(online(library_));
    ASSERT_EQ(install(request), NBTAV_OK);
    writeFile(folderOf(library_) + "/notes", "mine");
    ASSERT_TRUE(killedAt(4, nbtavUnInstallProduct, byVersion(product_)));

    ASSERT_EQ(install(request), NBTAV_OK);
    EXPECT_EQ(filesOf(product_), files_);
    EXPECT_EQ(filesOf(library_), (Tree{{"code", "1"}, {"notes", "mine"}}));
    EXPECT_EQ(install(request), NBTAV_ERROR_NOTHING_TO_DO);
}

TEST_F(CrashTest, AProductRecordedWithoutItsUninstallerGetsIt) {
    const Request request = online(product_).needing(online(library_));
    ASSERT_EQ(install(request), NBTAV_OK);
    const std::string folder = at("Library/Application Support/Kelvo/Uninstall");
    const Tree registered = treeOf(folder);
    std::filesystem::remove_all(folder);

    EXPECT_EQ(install(request), NBTAV_ERROR_NOTHING_TO_DO);
    EXPECT_EQ(treeOf(folder), registered);
}

// A kill between the making and the renaming of a staged file leaves it under a name of its own, in a folder
// that the run wrote bookkeeping into. The next run that writes there, or removes what it wrote, takes it. On
// the desktop of a console user who is not root it was staged with her rights, and is hers.
TEST_F(CrashTest, WhatAKilledRunLeftStagedGoesWithTheNext) {
    const SampleProduct program{
        .packages = {
            {.name = "Program",
             .files = {{"Greeter.app/Contents/MacOS/Greeter", "#!/bin/sh\n"},
                       {"Greeter.app/Contents/Info.plist",
                        "<plist version=\"1.0\"><dict><key>CFBundleName</key><string>Greeter</string>"
                        "</dict></plist>"}},
             .commands = "<RegisterApplication><Path>[INSTALLDIR]/Greeter.app</Path></RegisterApplication>"
                         "<Shortcut><Target>[INSTALLDIR]/Greeter.app</Target>"
                         "<Directory>[UserDesktop]</Directory></Shortcut>"}}};
    const Request request = onMedia(program);
    const struct {
        const char* name;
        std::function<nbtavStatus()> workflow;
    } runs[] = {
        {"rerun", [&] { return install(request); }},
        {"uninstall", [&] { return uninstall(byVersion(program)); }},
    };
    struct User {
        std::string name;
        uid_t uid;
        gid_t gid;
    };
    const auto userOf = [](const passwd* entry) {
        return User{entry->pw_name, entry->pw_uid, entry->pw_gid};
    };
    const User me = userOf(getpwuid(geteuid()));
    const struct {
        std::string folder;
        User user;  // who is at the machine, and whose the staged file is
    } places[] = {
        {"share/applications", me},
        {"Users/" + me.name + "/Desktop", me},
        {"Users/nobody/Desktop", userOf(getpwnam("nobody"))},
    };
    for (const auto& [folder, user] : places) {
        const ScopedVariable consoleUser("NBTAV_CONSOLE_USER", user.name);
        for (const auto& run : runs) {
            SCOPED_TRACE(folder + ", " + run.name);
            ASSERT_EQ(install(request), NBTAV_OK);
            writeFile(at(folder + "/.tempAbC123"), "staged");
            ASSERT_EQ(lchown(at(folder + "/.tempAbC123").c_str(), user.uid, user.gid), 0);
            EXPECT_EQ(run.workflow(), NBTAV_OK);
            EXPECT_FALSE(exists(at(folder + "/.tempAbC123")));
            if (isInstalled(program)) {
                EXPECT_EQ(uninstall(byVersion(program)), NBTAV_OK);
            }
            EXPECT_THAT(leftovers(), IsEmpty());
        }
    }
}

TEST_F(CrashTest, OnlyItsOwnAbandonedWorkFoldersAreDeleted) {
    const std::string foreign = "/0F8FAD5B-D9CB-469F-A165-70867728950E/file";
    writeFile(at("tmp" + foreign), "");
    writeFile(at(".kelvoTemp" + foreign), "");
    ASSERT_TRUE(killedAt(1, nbtavInstallProduct, install_));

    ASSERT_EQ(install(install_), NBTAV_OK);
    ASSERT_EQ(uninstall(byVersion(product_)), NBTAV_OK);
    EXPECT_THAT(leftovers(), UnorderedElementsAre("tmp" + foreign, ".kelvoTemp" + foreign));
}

TEST_F(CrashTest, ADownloadFetchesOnlyWhatIsMissing) {
    constexpr size_t kSize = 16 * kSmallestSegment;
    const SampleProduct product{
        .packages = {{"First", {{"a", "a"}}}, {"Large", {{"b", randomBytes(kSize)}}}}};
    ScriptedServer server(site());
    Request request = online(product, server.url());
    const std::string folder = request.product.esdDirectory = newFolder();
    writeFile(at("request.xml"), request.xml());

    const auto isLate = [](const HttpRequest& asked) {
        return asked.wantsContent() && asked.range && asked.range->first >= kSize / 2;
    };
    server.script([&](const HttpRequest& asked, HttpReply& reply) {
        if (isLate(asked)) reply.fault = HttpReply::Fault::Stall;
    });
    const std::string file = at("request.xml");
    ChildProcess host([&] { return execl(NBTAV_EXAMPLE_HOST, "host", "download", file.c_str(), nullptr); });
    ASSERT_TRUE(eventually([&] { return wholeSegmentsIn(folder + "/Large.zip.kemdownload.kemd") == 8; }));
    ASSERT_EQ(host.kill(), kKilled);
    server.script(nullptr);
    server.release();
    const size_t before = server.requests().size();

    ASSERT_EQ(download(request), NBTAV_OK);
    for (const std::string name : {"/First.zip", "/Large.zip"}) {
        EXPECT_TRUE(readFile(folder + name) == readFile(site() + "/" + placeOf(product) + name)) << name;
    }
    const std::vector<HttpRequest> requests = server.requests();
    for (const HttpRequest& asked : requests | std::views::drop(before)) {
        EXPECT_TRUE(!asked.target.ends_with(".zip") || !asked.wantsContent() || isLate(asked))
            << asked.target;
    }
}

}  // namespace
}  // namespace test
