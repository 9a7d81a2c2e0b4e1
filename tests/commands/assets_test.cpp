#include "package_test.h"

namespace NB {
namespace {

using enum CommandResult;
using test::exists;
using test::readFile;
using test::Tree;
using test::treeOf;
using test::writeFile;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::UnorderedElementsAre;

using Assets = test::PackageTest;

TEST_F(Assets, AFolderMovesWholeUnlessItsTargetExists) {
    const std::string body = "<Assets><Asset source='[StagingFolder]/app' target='[INSTALLDIR]'/></Assets>";
    stage("app/file", "new");
    stage("app/sub/inner", "new");
    ASSERT_EQ(generate(body), Success);
    EXPECT_THAT(commandNames(), ElementsAre("MoveDirectoryCommand"));

    writeFile(installed("file"), "old");
    writeFile(installed("mine"), "mine");
    ASSERT_EQ(install(body), Success);
    EXPECT_THAT(commandNames(), UnorderedElementsAre("MoveFileCommand", "MoveDirectoryCommand"));
    EXPECT_EQ(treeOf(installed()),
              (Tree{{"file", "new"}, {"mine", "mine"}, {"sub", "<folder>"}, {"sub/inner", "new"}}));
}

TEST_F(Assets, LaterFoldersMergeIntoThoseThatEarlierCommandsMake) {
    for (const char* name : {"app/plugins/deep/a", "more/deep/b", "more/new/c", "readme", "shared/d"}) {
        stage(name, "x");
    }
    ASSERT_EQ(install(R"(<Assets>
        <Asset source="[StagingFolder]/more" target="[INSTALLDIR]/plugins"/>
        <Asset source="[StagingFolder]/app" target="[INSTALLDIR]"/>
        <Asset source="[StagingFolder]/readme" target="[Common]/Suite/docs"/>
        <Asset source="[StagingFolder]/shared" target="[SharedApplicationData]/Suite"/>
    </Assets>)"),
              Success)
        << log_.text();

    for (const char* name : {"plugins/deep/a", "plugins/deep/b", "plugins/new/c"}) {
        EXPECT_TRUE(exists(installed(name))) << name;
    }
    EXPECT_EQ(treeOf(at("Library/Application Support/Suite")),
              (Tree{{"d", "x"}, {"docs", "<folder>"}, {"docs/readme", "x"}}));
}

TEST_F(Assets, FoldersInstalledFileByFileKeepTheirEmptyFolders) {
    for (const std::string name : {"versioned", "fonts", "blind", "permanent"}) {
        stage(name + "/empty/");
    }
    ASSERT_EQ(install(R"(<Assets>
        <Asset source="[StagingFolder]/versioned" target="[INSTALLDIR]/v" checkVersionBeforeInstall="true"/>
        <Asset source="[StagingFolder]/fonts" target="[INSTALLDIR]/f" AssetType="Font"/>
        <Asset source="[StagingFolder]/permanent" target="[INSTALLDIR]/p" AssetType="Font" isPermanent="true"/>
        <BlindCopy source="[StagingFolder]/blind" target="[INSTALLDIR]/b"/>
    </Assets>
    <Commands>
        <Shortcut><Target>[INSTALLDIR]/f/empty</Target><Directory>[INSTALLDIR]/v/empty</Directory></Shortcut>
    </Commands>)"),
              Success);
    EXPECT_TRUE(exists(installed("b/empty")));
    EXPECT_EQ(treeOf(installed("v/empty")), (Tree{{"empty", "-> " + installed("f/empty")}}));

    uninstall();
    EXPECT_EQ(treeOf(installed()), (Tree{{"p", "<folder>"}, {"p/empty", "<folder>"}}));
}

TEST_F(Assets, TheFileListTurnsIntoInstalledPaths) {
    for (const char* name :
         {"app/", "app/a", "app/sub/", "app b", "app-c/d", "app0", "kept/e", "one[1].txt"}) {
        stage(name);
    }
    ASSERT_EQ(generate(R"(<Assets>
        <Asset source="[StagingFolder]\app\" target="ignored" isRecursiveDelete="true" isPermanent="TRUE">
            <target>[INSTALLDIR]</target>
        </Asset>
        <Asset source="[StagingFolder]/kept" target="[Common]/kept"><isPermanent>true</isPermanent></Asset>
        <Asset source="[StagingFolder]/one[1].txt" target="[UserCommon]" isUserPreferences="true"/>
        <Asset source="[StagingFolder]/app0" target="[Common]" ignoreAsset="true"/>
    </Assets>)"),
              Success);

    ASSERT_THAT(listedFiles(),
                ElementsAre("[INSTALLDIR]/", "[INSTALLDIR]/a", "[INSTALLDIR]/sub/", "[UserCommon]/one[1].txt",
                            "pkg/app b", "pkg/app-c/d", "pkg/app0"));
    EXPECT_EQ(files_.begin()->flags, FlagSet(AssetFlag::Directory).with(AssetFlag::RecursiveDelete));
    EXPECT_EQ(files_.find({.target = "[UserCommon]/one[1].txt"})->flags, AssetFlag::UserPreferences);
    EXPECT_THAT(metaData_.targetDirectories,
                ElementsAre("[Common]/kept", "[INSTALLDIR]", "[UserCommon]/one[1].txt"));
}

TEST_F(Assets, TheWholeArchiveCanBeOneAsset) {
    stage("a");
    ASSERT_EQ(generate("<Assets><Asset source='[SourceFolder]' target='[INSTALLDIR]'/></Assets>"), Success);
    EXPECT_THAT(listedFiles(), ElementsAre("[INSTALLDIR]/pkg/a"));
}

TEST_F(Assets, VersionedFilesReplaceOnlyOlderOnes) {
    const struct {
        std::string type;
        std::string older, shipped, newer;
    } kinds[] = {
        {"Font", test::fontFile(0x9FFFF), test::fontFile(0xA0000), test::fontFile(0xA0100)},
        {"Color", test::colorProfileFile(2009), test::colorProfileFile(2010), test::colorProfileFile(2011)},
        {"jsx", test::scriptFile("9.9.0.0"), test::scriptFile("10.1.2.7"), test::scriptFile("10.1.2.10")},
    };
    std::string assets;
    for (const auto& [type, older, shipped, newer] : kinds) {
        for (const char* name : {"/absent.icc", "/older.icc", "/same.icc", "/newer.icc", "/junk.icc"}) {
            stage(type + name, shipped);
        }
        writeFile(installed(type + "/older.icc"), older);
        writeFile(installed(type + "/same.icc"), shipped + "mine");
        writeFile(installed(type + "/newer.icc"), newer);
        writeFile(installed(type + "/junk.icc"), "junk");
        assets += "<Asset source='[StagingFolder]/" + type + "' target='[INSTALLDIR]/" + type +
                  "' AssetType='" + type + "' checkVersionBeforeInstall='true'/>";
    }

    ASSERT_EQ(install("<Assets>" + assets + "</Assets>"), Success);
    for (const auto& [type, older, shipped, newer] : kinds) {
        EXPECT_EQ(treeOf(installed(type)), (Tree{{"absent.icc", shipped},
                                                 {"older.icc", shipped},
                                                 {"same.icc", shipped + "mine"},
                                                 {"newer.icc", newer},
                                                 {"junk.icc", shipped}}));
    }
    uninstall();
    for (const auto& [type, older, shipped, newer] : kinds) {
        EXPECT_EQ(treeOf(installed(type)), (Tree{{"newer.icc", newer}}));
    }
}

TEST_F(Assets, ExistingPreferencesAreNeverOverwritten) {
    stage("prefs/old", "shipped");
    stage("prefs/new", "shipped");
    writeFile(installed("old"), "mine");
    ASSERT_EQ(install("<Assets><Asset source='[StagingFolder]/prefs' target='[INSTALLDIR]' "
                      "isUserPreferences='true'/></Assets>"),
              Success);
    EXPECT_EQ(treeOf(installed()), (Tree{{"new", "shipped"}, {"old", "mine"}}));
}

TEST_F(Assets, BlindCopiesComeFromTheDeliveryFolderAndNeverFailTheInstall) {
    writeFile(at("esd/BlindCopy/pkg/extra"), "extra");
    writeFile(at("esd/BlindCopy/pkg/licence"), "licence");
    writeFile(at("esd/BlindCopy/pkg/tree/leaf"), "leaf");
    writeFile(installed("file"), "mine");
    bag_.setProperty("appJsonPath", at("esd/Application.json"));
    bag_.setProperty("currentPackageName", "pkg");

    ASSERT_EQ(install(R"(<Assets>
        <BlindCopy source="[StagingFolder]/extra" target="[INSTALLDIR]"/>
        <BlindCopy source="[StagingFolder]/licence" target="[INSTALLDIR]" isPermanent="true"/>
        <BlindCopy source="[StagingFolder]/missing" target="[INSTALLDIR]"/>
        <BlindCopy source="[StagingFolder]/tree" target="[INSTALLDIR]/file/below"/>
    </Assets>)"),
              Success);
    EXPECT_EQ(readFile(installed("extra")), "extra");
    EXPECT_TRUE(exists(at("esd/BlindCopy/pkg/extra")));

    files_.clear();
    uninstall();
    EXPECT_EQ(treeOf(installed()), (Tree{{"file", "mine"}, {"licence", "licence"}}));
}

TEST_F(Assets, BadAssetsGiveTheirCodesAndNoCommand) {
    stage("file", "no version");
    writeFile(installed("file"), "");
    bag_.setProperty("Empty", "");
    const struct {
        std::string attributes;
        CommandResult result;
        std::string message;
    } cases[] = {
        {"source='[StagingFolder]/file'", InvalidItem, "Both source and target"},
        {"source='[StagingFolder]' target='[Empty]'", InvalidItem, "Both source and target"},
        {"source='[StagingFolder]/missing' target='[INSTALLDIR]'", SourceMissing, "missing' doesn't exist"},
        {"source='[StagingFolder]/file' target='[Unknown]/x'", InvalidItem, "path: '[Unknown]/x/file'"},
        {"source='[StagingFolder]/file' target='[Empty]/x'", InvalidItem, "path: '[Empty]/x/file'"},
        {"source='[StagingFolder]/file' target='[StartMenu]'", InvalidItem, "path: '[StartMenu]/file'"},
        {"source='[StagingFolder]/file' target='[INSTALLDIR]' checkVersionBeforeInstall='true'",
         VersionUnreadable, "Error in reading file version"},
    };
    for (const auto& [attributes, result, message] : cases) {
        EXPECT_EQ(generate("<Assets><Asset " + attributes +
                           "/></Assets><Commands><Touch><Path>/x</Path></Touch></Commands>"),
                  result)
            << attributes;
        EXPECT_THAT(commands_, IsEmpty());
        EXPECT_THAT(log_.text(), HasSubstr(message));
    }
}

}  // namespace
}  // namespace NB
