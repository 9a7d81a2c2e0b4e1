#include "commands/generators/protected_folders.h"
#include "package_test.h"
#include "tests/support/small_volume.h"

namespace NB {
namespace {

using enum CommandResult;
using std::filesystem::create_directories;
using std::filesystem::create_directory_symlink;
using test::exists;
using test::Tree;
using test::treeOf;
using test::writeFile;
using testing::ElementsAre;
using testing::IsEmpty;

using Deletions = test::PackageTest;

TEST_F(Deletions, GoDeepestFirstAndTakeEmptyParentsAlong) {
    writeFile(installed("a/b/file"), "");
    writeFile(installed("a b"), "");
    writeFile(installed("cache/deep/file"), "");
    writeFile(at("elsewhere/file"), "");
    create_directory_symlink(at("elsewhere"), installed("link"));

    ASSERT_EQ(install(R"(<Commands>
        <DeleteDirectory target="[INSTALLDIR]/a b"/>
        <DeleteFile target="[INSTALLDIR]/cache" isRecursiveDelete="true"/>
        <DeleteDirectory target="[INSTALLDIR]/link/" isRecursiveDelete="true"/>
        <DeleteFile><target>[INSTALLDIR]/a/b/file</target></DeleteFile>
        <DeleteFile target="[INSTALLDIR]/a/b/file"/>
        <DeleteFile target="[INSTALLDIR]/missing"/>
    </Commands>)"),
              Success);
    EXPECT_EQ(commands_.size(), 7U);
    EXPECT_EQ(treeOf(at("Applications")), (Tree{{"Utilities", "<folder>"}}));
    EXPECT_TRUE(exists(at("elsewhere/file")));
}

TEST_F(Deletions, SpareWellKnownFoldersHoweverTheyAreSpelled) {
    create_directory_symlink(at("Library"), at("shortcut"));
    std::filesystem::rename(at("Applications"), at("moved"));
    create_directory_symlink(at("moved"), at("Applications"));

    for (const std::string& target :
         {std::string("[FontsFolder]"), std::string("[UserHome]/.."), std::string("[Common]/./../Fonts//"),
          std::string("[ProgramFiles]"), at("moved"), at("shortcut/Fonts"), root()}) {
        EXPECT_EQ(
            generate("<Commands><DeleteFile isRecursiveDelete='true' target='" + target + "'/></Commands>"),
            Success);
        EXPECT_THAT(commands_, IsEmpty()) << target;
    }
}

TEST_F(Deletions, TheSystemsOwnFoldersAndLinksAreProtected) {
    const ProtectedFolders folders;
    for (const char* path :
         {"/", "/..", "/bin", "/etc", "/lib", "/usr/share", "//var/lib", "/usr/local/bin"}) {
        EXPECT_TRUE(folders.IsPathOSDir(path, *platform::itemTypeAt(path))) << path;
    }
}

TEST_F(Deletions, SpareTheRootOfAVolumeButNotALinkToIt) {
    const test::SmallVolume volume(at("volume"), 64 << 10);
    if (!volume) GTEST_SKIP() << "needs to mount";
    create_directory_symlink(at("volume"), at("link"));

    EXPECT_EQ(generate("<Commands><DeleteDirectory isRecursiveDelete='true' target='" + at("volume") +
                       "'/><DeleteFile target='" + at("link") + "'/></Commands>"),
              Success);
    EXPECT_THAT(commandNames(), ElementsAre("DeleteFileCommand"));
}

TEST_F(Deletions, LeaveTheLinksThatAProductWasInstalledThrough) {
    create_directories(at("disk/apps"));
    create_directories(at("disk/product"));
    create_directory_symlink(at("disk/apps"), at("Applications/Linked"));
    create_directory_symlink(at("disk/product"), installed());
    const Tree applications = treeOf(at("Applications"));
    const Tree disk = treeOf(at("disk"));
    stage("app/");
    stage("app/sub/file");
    stage("tool/file");

    ASSERT_EQ(install(R"(<Assets>
        <Asset source="[StagingFolder]/app" target="[INSTALLDIR]"/>
        <Asset source="[StagingFolder]/tool" target="[ProgramFiles]/Linked/Tool"/>
    </Assets>)"),
              Success);
    ASSERT_TRUE(exists(at("disk/product/sub/file")) && exists(at("disk/apps/Tool/file")));

    uninstall();
    EXPECT_EQ(treeOf(at("Applications")), applications);
    EXPECT_EQ(treeOf(at("disk")), disk);
}

TEST_F(Deletions, LeaveAFileThatOnlyHadItsDisplayAttributesSet) {
    writeFile(installed("mine"), "mine");
    ASSERT_EQ(
        install(
            "<Commands><SetDisplayAttributes source='[INSTALLDIR]/mine' values='1' mask='1'/></Commands>"),
        Success);
    uninstall();
    EXPECT_TRUE(exists(installed("mine")));
}

TEST_F(Deletions, UnusedArchiveEntriesNeverReachTheWorkingDirectory) {
    stage("unused");
    stage("empty/");
    writeFile(at("work/pkg/unused"), "mine");
    create_directories(at("work/pkg/empty"));
    const Tree before = treeOf(at("work"));

    const test::ScopedWorkingDirectory workingDirectory(at("work"));
    uninstall();
    EXPECT_EQ(treeOf(at("work")), before);
}

TEST_F(Deletions, BracketsInAPayloadsNamesAreNoTokens) {
    bag_.setProperty("name", "mine");
    writeFile(installed("mine.js"), "mine");
    writeFile(installed("[name].jsx"), test::scriptFile("2.0.0.0"));
    writeFile(at("Library/Fonts/mine.otf"), "mine");
    const Tree applications = treeOf(at("Applications"));
    const Tree fonts = treeOf(at("Library/Fonts"));
    stage("app/[name].js");
    stage("app/:x5B:x5_");
    stage("app/Tool/[StartMenu]/[name]");
    stage("scripts/[name].jsx", test::scriptFile("1.0.0.0"));
    stage("fonts/[name].otf");

    ASSERT_EQ(install(R"(<Assets>
        <Asset source="[StagingFolder]/app" target="[INSTALLDIR]"/>
        <Asset source="[StagingFolder]/scripts" target="[INSTALLDIR]" AssetType="jsx" checkVersionBeforeInstall="true"/>
        <Asset source="[StagingFolder]/fonts" target="[FontsFolder]" AssetType="Font"/>
    </Assets><Commands><LocalizeFileName>
        <Path>[INSTALLDIR]/Tool</Path><Name><Language locale="en_US">[name]</Language></Name>
    </LocalizeFileName></Commands>)"),
              Success);
    ASSERT_TRUE(exists(installed("[name]/[StartMenu]/[name]")));

    uninstall();
    EXPECT_EQ(treeOf(at("Applications")), applications);
    EXPECT_EQ(treeOf(at("Library/Fonts")), fonts);
}

TEST_F(Deletions, PreferencesGoUnlessTheHostKeepsThem) {
    bag_.setProperty("InstallDir", installed() + "/");
    stage("prefs", "shipped");
    ASSERT_EQ(install("<Assets><Asset source='[StagingFolder]/prefs' target='[INSTALLDIR]'/></Assets>"
                      "<Commands><InstallUserPref><Path>" +
                      installed("prefs") + "</Path></InstallUserPref></Commands>"),
              Success);

    bag_.setProperty("DeleteUserPreferences", "false");
    uninstall();
    EXPECT_TRUE(exists(installed("prefs")));

    bag_.removeProperty("DeleteUserPreferences");
    uninstall();
    EXPECT_FALSE(exists(installed()));
}

}  // namespace
}  // namespace NB
