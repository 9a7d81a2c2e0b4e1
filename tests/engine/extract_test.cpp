#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "engine/core/utilities.h"
#include "engine_test.h"
#include "tests/support/files.h"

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

}  // namespace
}  // namespace test
