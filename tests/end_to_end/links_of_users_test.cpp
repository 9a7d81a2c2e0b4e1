#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "tests/host/end_to_end_test.h"
#include "tests/support/other_user.h"
#include "tests/support/processes.h"

namespace test {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;

constexpr uid_t kNobody = 65534;

// A product that puts files in the console user's home and in the shared folder, installed as root for an
// ordinary console user who owns her home and may write the shared folder.
class LinksOfUsersTest : public EndToEndTest {
protected:
    void SetUp() override {
        SKIP_UNLESS_ROOT();
        chmod(root().c_str(), 0755);
        fs::create_directories(at("Users/Shared"));
        chmod(at("Users/Shared").c_str(), 01777);
        fs::create_directories(at("Users/nobody"));
        ASSERT_EQ(chown(at("Users/nobody").c_str(), kNobody, kNobody), 0);
    }

    // Root's private folder, with root's files under the names that the product uses.
    void writeSecret(const std::string& folder, const Tree& files) {
        for (const auto& [name, content] : files) {
            if (content != "<folder>") writeFile(at(folder + "/" + name), content, 0600);
        }
        chmod(at(folder).c_str(), 0700);
    }

    // What she can do in a folder of hers, or in the shared one.
    void plantLink(const std::string& target, const std::string& name) {
        fs::create_symlink(target, at(name));
        ASSERT_EQ(lchown(at(name).c_str(), kNobody, kNobody), 0);
    }

    const ScopedVariable consoleUser_{"NBTAV_CONSOLE_USER", "nobody"};
    const SampleProduct product_{
        .packages = {{.name = "Core",
                      .files = {{"docs/readme", "new"},
                                {"docs/sub/notes", "new"},
                                {"prefs/com.sample.plist", "new"},
                                {"shared/data", "new"}},
                      .assets = R"(<Asset source="[StagingFolder]/docs" target="[UserDocuments]/Sample"/>
                                   <Asset source="[StagingFolder]/prefs" target="[UserPreferences]"/>
                                   <Asset source="[StagingFolder]/shared" target="[SharedDocuments]/Sample"/>)"}}};
    const Tree secretDocuments_ = {{"Sample", "<folder>"},         {"Sample/readme", "root's"},
                                   {"Sample/sub", "<folder>"},     {"Sample/sub/notes", "root's"},
                                   {"Sample/sub/other", "root's"}, {"kept", "root's"}};
    const Tree secretPreferences_ = {{"com.sample.plist", "root's"}};
};

TEST_F(LinksOfUsersTest, UninstallLeavesWhatHerLinksLeadTo) {
    ASSERT_EQ(install(onMedia(product_)), NBTAV_OK);
    const std::string home = at("Users/nobody");
    ASSERT_EQ(readFile(home + "/Documents/Sample/readme"), "new");
    ASSERT_EQ(readFile(home + "/Library/Preferences/com.sample.plist"), "new");
    ASSERT_EQ(readFile(at("Users/Shared/Sample/data")), "new");

    // Two levels above the last name, and one.
    writeSecret("secret/documents", secretDocuments_);
    writeSecret("secret/preferences", secretPreferences_);
    fs::rename(home + "/Documents", home + "/Documents.old");
    fs::rename(home + "/Library/Preferences", home + "/Library/Preferences.old");
    plantLink(at("secret/documents"), "Users/nobody/Documents");
    plantLink(at("secret/preferences"), "Users/nobody/Library/Preferences");

    // What her links hide stays, and stays recorded.
    EXPECT_EQ(uninstall(byVersion(product_)), NBTAV_ERROR_DELETE_FILE);
    EXPECT_EQ(treeOf(at("secret/documents")), secretDocuments_);
    EXPECT_EQ(treeOf(at("secret/preferences")), secretPreferences_);
    EXPECT_EQ(modeOf(at("secret/documents/Sample/readme")) & 07777, 0600u);
    EXPECT_FALSE(exists(at("Users/Shared/Sample")));
    // One line for each path that was refused.
    for (const char* name : {"/Documents/Sample/readme'", "/Documents/Sample/sub'", "/Documents/Sample'"}) {
        const std::string refusal = "PathWalk: Not following the link '" + home +
                                    "/Documents' of nobody (uid 65534) on the way to '" + home + name;
        EXPECT_EQ(std::ranges::count_if(
                      log_.lines(),
                      [&](const std::string& line) { return line.find(refusal) != std::string::npos; }),
                  1)
            << name;
    }
    EXPECT_THAT(log_.text(), HasSubstr("PathWalk: Not following the link '" + home +
                                       "/Library/Preferences' of nobody (uid 65534) on the way to '"));
}

TEST_F(LinksOfUsersTest, InstallWritesNothingThroughALinkPlantedInTheSharedFolder) {
    writeSecret("secret/shared", {{"data", "root's"}});
    plantLink(at("secret/shared"), "Users/Shared/Sample");

    EXPECT_EQ(install(onMedia(product_)), NBTAV_ERROR_MOVE);
    EXPECT_EQ(treeOf(at("secret/shared")), (Tree{{"data", "root's"}}));
    EXPECT_EQ(ownerOf(at("secret/shared/data")), 0u);
    const std::string refusal = "PathWalk: Not following the link '" + at("Users/Shared/Sample") +
                                "' of nobody (uid 65534) on the way to '" + at("Users/Shared/Sample/data");
    EXPECT_THAT(log_.text(), HasSubstr(refusal));
    EXPECT_EQ(
        std::ranges::count_if(
            log_.lines(), [&](const std::string& line) { return line.find(refusal) != std::string::npos; }),
        1);

    uninstall(byVersion(product_));
    EXPECT_EQ(treeOf(at("secret/shared")), (Tree{{"data", "root's"}}));
}

TEST_F(LinksOfUsersTest, HerOwnLinksAmongHerOwnThingsStillWork) {
    // She keeps her documents elsewhere in her home, and the product goes there.
    fs::create_directories(at("Users/nobody/Elsewhere"));
    ASSERT_EQ(chown(at("Users/nobody/Elsewhere").c_str(), kNobody, kNobody), 0);
    plantLink("Elsewhere", "Users/nobody/Documents");

    ASSERT_EQ(install(onMedia(product_)), NBTAV_OK);
    EXPECT_EQ(readFile(at("Users/nobody/Elsewhere/Sample/readme")), "new");
    EXPECT_EQ(uninstall(byVersion(product_)), NBTAV_OK);
    EXPECT_FALSE(exists(at("Users/nobody/Elsewhere/Sample")));
    EXPECT_THAT(log_.text(), testing::Not(HasSubstr("PathWalk:")));
}

TEST_F(LinksOfUsersTest, AMachineRootBelowALinkOfRootsStillWorks) {
    const std::string linked = newFolder() + "/root";
    fs::create_symlink(root(), linked);
    const ScopedVariable machineRoot("NBTAV_ROOT", linked);

    ASSERT_EQ(install(onMedia(product_)), NBTAV_OK);
    EXPECT_EQ(readFile(at("Users/nobody/Documents/Sample/readme")), "new");
    EXPECT_EQ(readFile(at("Users/Shared/Sample/data")), "new");
    EXPECT_EQ(uninstall(byVersion(product_)), NBTAV_OK);
    EXPECT_FALSE(exists(at("Users/nobody/Documents/Sample")));
    EXPECT_FALSE(exists(at("Users/Shared/Sample")));
    EXPECT_THAT(log_.text(), testing::Not(HasSubstr("PathWalk:")));
}

// Root's private file, which she can name but not read; what she hard-links to it must lead root nowhere.
std::string privateState(const std::string& file) {
    return readFile(file) + " " + std::to_string(modeOf(file) & 07777) + " " + std::to_string(ownerOf(file));
}

TEST_F(LinksOfUsersTest, HerHardLinksInFoldersSheMadeBeforeTheInstallLeadRootNowhere) {
    writeFile(at("private/file"), "root's", 0600);
    const std::string before = privateState(at("private/file"));
    const OtherUser her{"nobody", kNobody, kNobody};
    {
        const UnprotectedHardLinks unguarded;
        // A folder that the asset merges into, and the preferences that the install keeps.
        shellAs(her, "cd " + shellWord(at("Users/nobody")) +
                         " && mkdir -p Documents/Sample/sub Library/Preferences"
                         " && ln " + shellWord(at("private/file")) + " Documents/Sample/readme"
                         " && ln " + shellWord(at("private/file")) + " Documents/Sample/sub/notes"
                         " && ln " + shellWord(at("private/file")) + " Documents/Sample/extra"
                         " && ln " + shellWord(at("private/file")) + " Library/Preferences/com.sample.plist");
    }

    ASSERT_EQ(install(onMedia(product_)), NBTAV_OK);
    EXPECT_EQ(privateState(at("private/file")), before);
    EXPECT_EQ(readFile(at("Users/nobody/Documents/Sample/readme")), "new");
    EXPECT_EQ(ownerOf(at("Users/nobody/Documents/Sample/readme")), kNobody);
    EXPECT_EQ(ownerOf(at("Users/nobody/Documents/Sample/sub/notes")), kNobody);

    EXPECT_EQ(uninstall(byVersion(product_)), NBTAV_OK);
    EXPECT_EQ(privateState(at("private/file")), before);
}

TEST_F(LinksOfUsersTest, AFolderThatAnotherUserMadeFirstInTheSharedFolderIsRefused) {
    const OtherUser other = otherUser("nbtav-mallory");
    shellAs(other, "mkdir " + shellWord(at("Users/Shared/Sample")));

    EXPECT_EQ(install(onMedia(product_)), NBTAV_ERROR_MOVE);
    EXPECT_TRUE(fs::is_empty(at("Users/Shared/Sample")));
    const std::string refusal = "PathWalk: Not acting in the folder '" + at("Users/Shared/Sample") +
                                "' of nbtav-mallory (uid " + std::to_string(other.uid) + ")";
    EXPECT_EQ(
        std::ranges::count_if(
            log_.lines(), [&](const std::string& line) { return line.find(refusal) != std::string::npos; }),
        1);
}

TEST_F(LinksOfUsersTest, WhatGoesIntoTheSharedFolderIsTheConsoleUsers) {
    shellAs({"nobody", kNobody, kNobody}, "mkdir " + shellWord(at("Users/Shared/Sample")));
    ASSERT_EQ(install(onMedia(product_)), NBTAV_OK);
    EXPECT_EQ(ownerOf(at("Users/Shared/Sample/data")), kNobody);
    EXPECT_EQ(uninstall(byVersion(product_)), NBTAV_OK);
    EXPECT_FALSE(exists(at("Users/Shared/Sample/data")));
}

}  // namespace
}  // namespace test
