#include <fcntl.h>
#include <stdio.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include "engine/core/utilities.h"
#include "engine_test.h"
#include "platform/io.h"
#include "tests/support/files.h"
#include "tests/support/other_user.h"

namespace test {
namespace {

namespace fs = std::filesystem;
using namespace NB;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

constexpr uid_t kSomeone = 1234;

std::string runProgram(const std::string& script) {
    return "<RunProgram><InstallCommand><Path>/bin/sh</Path><Arguments><Argument>-c</Argument><Argument>" +
           script + "</Argument></Arguments></InstallCommand></RunProgram>";
}

class Extraction : public EngineTest {
protected:
    const std::string workFolder = at(".kelvoTemp");
};

TEST_F(Extraction, TakesPlaceInAFolderThatOnlyItsOwnerMayEnter) {
    SamplePackage core{"Core", {{"file", "core"}}};
    core.commands = runProgram("stat -c '%a %u' [SourceFolder] > " + at("modes"));

    ASSERT_EQ(install(publish({.packages = {core}})), NBTAV_OK);
    EXPECT_EQ(readFile(at("modes")), "700 " + std::to_string(geteuid()) + "\n");
    EXPECT_EQ(modeOf(workFolder) & (S_IWGRP | S_IWOTH), 0u);
    EXPECT_EQ(ownerOf(workFolder), geteuid());
}

// Its owner could put a folder of their own in the place of an extracted one before it is installed.
TEST_F(Extraction, RefusesAWorkFolderThatAnotherUserCouldChange) {
    const std::string elsewhere = at("elsewhere");
    writeFile(elsewhere + "/theirs", "kept");
    const auto plantFolder = [&](mode_t mode, uid_t owner) {
        writeFile(workFolder + "/theirs", "kept");
        return chmod(workFolder.c_str(), mode) == 0 && chown(workFolder.c_str(), owner, owner) == 0;
    };
    const std::pair<const char*, std::function<bool()>> cases[] = {
        {"a file", [&] { return writeFile(workFolder, "kept"), true; }},
        {"a link to a folder", [&] { return fs::create_symlink(elsewhere, workFolder), true; }},
        {"a folder that anyone may write", [&] { return plantFolder(0777, geteuid()); }},
        {"a folder that its group may write", [&] { return plantFolder(0775, geteuid()); }},
        {"another user's folder", [&] { return plantFolder(0755, kSomeone); }},  // needs root
    };
    const auto contents = [&] {
        return std::pair(treeOf(elsewhere),
                         fs::is_directory(fs::symlink_status(workFolder))
                             ? treeOf(workFolder)
                             : Tree{{"", fs::is_symlink(workFolder) ? "" : readFile(workFolder)}});
    };
    for (const auto& [name, plant] : cases) {
        fs::remove_all(workFolder);
        if (!plant()) continue;
        const auto before = contents();
        struct stat planted {};
        lstat(workFolder.c_str(), &planted);
        const size_t logged = log.text().size();

        EXPECT_EQ(install(publish({.packages = {{"Core", {{"file", "core"}}}}})), NBTAV_ERROR_WORK_FOLDER)
            << name;
        const std::string lines = log.text().substr(logged);
        EXPECT_THAT(lines, HasSubstr("Refusing the work folder '" + workFolder + "'")) << name;
        EXPECT_THAT(lines, Not(HasSubstr("Retrying"))) << name;
        EXPECT_THAT(treeOf(installDir), IsEmpty()) << name;

        struct stat after {};
        lstat(workFolder.c_str(), &after);
        EXPECT_EQ(std::tie(after.st_ino, after.st_mode, after.st_uid),
                  std::tie(planted.st_ino, planted.st_mode, planted.st_uid))
            << name;
        EXPECT_EQ(contents(), before) << name;
    }
}

TEST_F(Extraction, OnlyATrustedWorkFolderIsCleanedUp) {
    const std::string abandoned = NBTAVUtilGetRandomDirectoryInTemp(workFolder);
    writeFile(abandoned + "/file", "");
    for (const mode_t mode : {0777, 0755}) {
        chmod(workFolder.c_str(), mode);
        DeleteExtractFoldersFor(installDir);
        EXPECT_EQ(exists(abandoned), mode == 0777) << mode;
    }
}

// The volume's root folder is hers, so she may rename the work folder that root made there. She keeps a
// folder of her own beside it and, as soon as root has made an extraction folder in its work folder, which is
// after root's check, exchanges the names of the two. Hers holds a folder of the same name as root's with a
// package XML file of her own: whatever root reaches by the work folder's path after its check is hers.
class VolumeOwner {
public:
    // `setup`, when given, is her program in the place of the package's own.
    VolumeOwner(std::string workFolder, std::string decoy, std::string packageXml, std::string setup = "")
        : workFolder_(std::move(workFolder)),
          decoy_(std::move(decoy)),
          packageXml_(std::move(packageXml)),
          setup_(std::move(setup)) {
        thread_ = std::jthread([this](const std::stop_token& stop) { run(stop); });
    }

    // Gives root's work folder its name back, for the next workflow's check to pass.
    void restore() {
        const std::scoped_lock lock(mutex_);
        if (!rootHasWorkFolder()) exchange();
    }

    long swaps() const { return swaps_; }
    long planted() const { return planted_; }

private:
    void run(const std::stop_token& stop) {
        // Her rights, not root's, for everything this thread does to the files.
        const OtherUser her = otherUser();
        setfsgid(her.gid);
        setfsuid(her.uid);
        if (setfsuid(-1) != static_cast<int>(her.uid)) return;
        for (; !stop.stop_requested(); std::this_thread::yield()) {
            const std::scoped_lock lock(mutex_);
            const bool rootHasFirst = rootHasWorkFolder();
            const std::string& roots = rootHasFirst ? workFolder_ : decoy_;
            const std::string& hers = rootHasFirst ? decoy_ : workFolder_;
            bool fresh = false;
            std::error_code unreadable;
            for (const auto& entry : fs::directory_iterator(roots, unreadable)) {
                const std::string name = entry.path().filename();
                plant(hers + "/" + name);
                fresh = seen_.insert(name).second || fresh;
            }
            if (fresh && rootHasFirst) exchange();
        }
    }

    bool rootHasWorkFolder() const {
        struct stat status {};
        return lstat(workFolder_.c_str(), &status) == 0 && status.st_uid == 0;
    }

    void exchange() {
        if (renameat2(AT_FDCWD, workFolder_.c_str(), AT_FDCWD, decoy_.c_str(), RENAME_EXCHANGE) == 0)
            ++swaps_;
    }

    void plant(const std::string& folder) {
        mkdir(folder.c_str(), 0755);
        mkdir((folder + "/Core").c_str(), 0755);
        const bool written = writeAs(folder + "/Core.tavx", packageXml_) &&
                             writeAs(folder + "/Core/file", "hers") &&
                             (setup_.empty() || writeAs(folder + "/Core/setup", setup_, 0755));
        if (written) ++planted_;
    }

    // Whole or not at all, so that root never reads half of it.
    static bool writeAs(const std::string& path, const std::string& content, mode_t mode = 0644) {
        const std::string partial = path + ".partial";
        const platform::UniqueFd file(
            open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode));
        return file && platform::writeAll(file.get(), content) && rename(partial.c_str(), path.c_str()) == 0;
    }

    const std::string workFolder_;
    const std::string decoy_;
    const std::string packageXml_;
    const std::string setup_;
    std::mutex mutex_;
    std::set<std::string> seen_;
    std::atomic<long> swaps_ = 0;
    std::atomic<long> planted_ = 0;
    std::jthread thread_;
};

TEST_F(Extraction, WhatAnotherUserRenamesIntoTheWorkFoldersPathIsNeverRead) {
    SKIP_UNLESS_ROOT();
    const std::string marker = at("ran");
    SamplePackage hers{"Core"};
    hers.commands = runProgram("id -u > " + marker);

    // Her volume, while she is at the machine: the install goes ahead, with her rights where she can write.
    const OtherUser her = otherUser();
    const ScopedVariable console("NBTAV_CONSOLE_USER", her.name);
    ASSERT_EQ(chown(root().c_str(), her.uid, her.gid), 0);
    ASSERT_EQ(mkdir(workFolder.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(at("decoy").c_str(), 0755), 0);
    ASSERT_EQ(chown(at("decoy").c_str(), her.uid, her.gid), 0);

    VolumeOwner owner(workFolder, at("decoy"), packageXml(hers));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    int hersInstalled = 0;
    for (int round = 0; round < 200 && std::chrono::steady_clock::now() < end && !exists(marker); ++round) {
        owner.restore();
        if (install(publish({.packages = {{"Core", {{"file", "core"}}}}})) != NBTAV_OK) continue;
        hersInstalled += readFile(installDir + "/file") == "hers";
        fs::remove_all(installDir);
    }

    EXPECT_FALSE(exists(marker)) << "her command ran as user " << readFile(marker);
    EXPECT_EQ(hersInstalled, 0);
    EXPECT_GT(owner.swaps(), 0);
    EXPECT_GT(owner.planted(), 0);
}

TEST_F(Extraction, AProgramThatAnotherUserRenamesIntoTheWorkFoldersPathNeverRuns) {
    SKIP_UNLESS_ROOT();
    const std::string marker = at("ran");
    SamplePackage core{"Core", {{"app/file", "core"}, {"setup", "#!/bin/sh\necho root >> " + at("setups")}}};
    core.assets = R"(<Asset source="[StagingFolder]/app" target="[INSTALLDIR]"/>)";
    core.commands =
        "<RunProgram><InstallCommand><Path>[StagingFolder]/setup</Path></InstallCommand></RunProgram>";

    ASSERT_EQ(chown(root().c_str(), kSomeone, kSomeone), 0);
    ASSERT_EQ(mkdir(workFolder.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(at("decoy").c_str(), 0755), 0);
    ASSERT_EQ(chown(at("decoy").c_str(), kSomeone, kSomeone), 0);

    VolumeOwner owner(workFolder, at("decoy"), packageXml(core), "#!/bin/sh\nid -u > " + marker);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    int installed = 0;
    for (int round = 0; round < 200 && std::chrono::steady_clock::now() < end && !exists(marker); ++round) {
        owner.restore();
        installed += install(publish({.packages = {core}})) == NBTAV_OK;
        fs::remove_all(installDir);
    }

    // A volume of someone who is not at the machine is refused before anything is extracted there.
    EXPECT_FALSE(exists(marker)) << "her program ran as user " << readFile(marker);
    EXPECT_EQ(installed, 0);
    EXPECT_EQ(exists(at("setups")) ? readFile(at("setups")) : "", [&] {
        std::string lines;
        for (int count = 0; count < installed; ++count)
            lines += "root\n";
        return lines;
    }());
    EXPECT_EQ(owner.planted(), 0);
    // Said as what it is, and not tried again: another attempt would meet the same owner.
    EXPECT_THAT(log.text(), HasSubstr("Refused in a place that another user could change"));
    EXPECT_THAT(log.text(), Not(HasSubstr("damaged archive")));
}

}  // namespace
}  // namespace test
