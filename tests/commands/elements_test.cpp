#include <chrono>

#include "package_test.h"
#include "util/files/file_system_utils_mac.h"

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

using Elements = test::PackageTest;

constexpr char kImage[] = "\x89PNG\r\n\x1A\n";

constexpr char kEveryElement[] = R"(
    <Assets>
        <Asset source="[StagingFolder]/app" target="[INSTALLDIR]"/>
        <Asset source="[StagingFolder]/face.otf" target="[FontsFolder]/Product" AssetType="Font"/>
        <Asset source="[StagingFolder]/lasting.otf" target="[FontsFolder]" AssetType="Font" isPermanent="true"/>
    </Assets>
    <Commands>
        <!-- A comment is no command. -->
        <DeleteFile target="[Common]/obsolete/file"/>
        <DeleteDirectory target="[Common]/cache" isRecursiveDelete="true"/>
        <MoveFile source="[Common]/old-name" target="[Common]/new-name"/>
        <LocalizeFileName>
            <Path>[INSTALLDIR]/Tool.app</Path>
            <Name>
                <Language locale="fr_FR">Replaced</Language>
                <Language locale="fr_FR">Outil.app</Language>
                <Language locale="de_DE">Werkzeug.app</Language>
            </Name>
        </LocalizeFileName>
        <Owner>
            <Path>[INSTALLDIR]/Outil.app/Contents/MacOS/Outil</Path>
            <User>OWNER</User>
            <Group>GROUP</Group>
        </Owner>
        <Permission>
            <Path>[INSTALLDIR]/Outil.app/Contents/MacOS/Outil</Path>
            <PermissionValue>4750</PermissionValue>
        </Permission>
        <RegisterApplication>
            <Path>[INSTALLDIR]/Outil.app</Path>
        </RegisterApplication>
        <Shortcut>
            <Target>[INSTALLDIR]/Outil.app</Target>
            <Directory>[UserDesktop]/Suite/Tools</Directory>
            <Name>
                <Language locale="fr_FR">Lancer &amp; voir</Language>
            </Name>
        </Shortcut>
        <FolderIcon>
            <FolderPath>[INSTALLDIR]</FolderPath>
            <IconPath>[INSTALLDIR]/icon.png</IconPath>
        </FolderIcon>
        <SetDisplayAttributes source="[INSTALLDIR]/icon.png" values="0x1" mask="1"/>
        <Touch>
            <Path>[INSTALLDIR]/icon.png</Path>
        </Touch>
        <InstallUserPref>
            <Path>[UserPreferences]/product.plist</Path>
        </InstallUserPref>
        <RunProgram>
            <InstallCommand>
                <Path>/bin/sh</Path>
                <Arguments>
                    <Argument>-c</Argument>
                    <Argument>echo settings > "$0"; exit 3</Argument>
                    <Argument>[UserPreferences]/product.plist</Argument>
                </Arguments>
                <SuccessExitCodes>
                    <ExitCode>0</ExitCode>
                    <ExitCode>3</ExitCode>
                </SuccessExitCodes>
            </InstallCommand>
            <UninstallCommand>
                <Path>/bin/cp</Path>
                <Arguments>
                    <Argument>[INSTALLDIR]/icon.png</Argument>
                    <Argument>[SourceFolder]/seen-at-uninstall</Argument>
                </Arguments>
            </UninstallCommand>
        </RunProgram>
        <UninstallCommand>
            <Path>/no/such/program</Path>
        </UninstallCommand>
    </Commands>)";

TEST_F(Elements, APackageWithEveryElementInstallsAndUninstalls) {
    const bool isRoot = geteuid() == 0;
    const uid_t owner = isRoot ? 500 : geteuid();
    std::string body = kEveryElement;
    body.replace(body.find("OWNER"), 5, std::to_string(owner));
    body.replace(body.find("GROUP"), 5, std::to_string(getegid()));

    bag_.setProperty("InstallLang", "fr_FR");
    stage("app/Tool.app/");
    stage("app/Tool.app/Contents/Info.plist", "<plist><dict/></plist>");
    stage("app/Tool.app/Contents/MacOS/Outil", "#!/bin/sh\n", 0755);
    stage("app/icon.png", kImage);
    stage("face.otf", "face");
    stage("lasting.otf", "lasting");
    const auto longAgo = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24);
    std::filesystem::last_write_time(at("extract/pkg/app/icon.png"), longAgo);

    const std::string common = bag_.getProperty("Common");
    const std::string preferences = bag_.getProperty("UserPreferences") + "/product.plist";
    const std::string desktop = bag_.getProperty("UserDesktop");
    for (const char* name : {"/obsolete/file", "/cache/a/b", "/old-name"}) {
        writeFile(common + name, "earlier");
    }

    ASSERT_EQ(install(body), Success) << log_.text();
    const std::string program = installed("Outil.app/Contents/MacOS/Outil");
    EXPECT_EQ(test::modeOf(program), 04750U);
    EXPECT_EQ(test::ownerOf(program), owner);
    EXPECT_EQ(readFile(installed("Icon\r")), kImage);
    EXPECT_GT(std::filesystem::last_write_time(installed("icon.png")), longAgo);
    unsigned long attributes = 0;
    ASSERT_TRUE(FileSystemUtilsMac::GetDisplayAttributes(FileSystemPath(installed("icon.png")), attributes));
    EXPECT_EQ(attributes, FileSystemUtilsMac::kDisplayInvisible);
    EXPECT_EQ(treeOf(desktop + "/Suite/Tools"), (Tree{{"Lancer & voir", "-> " + installed("Outil.app")}}));
    EXPECT_EQ(treeOf(at("share/applications")).size(), 1U);
    EXPECT_EQ(treeOf(common), (Tree{{"new-name", "earlier"}}));
    EXPECT_EQ(readFile(at("Library/Fonts/Product/face.otf")), "face");
    EXPECT_FALSE(exists(at("extract/seen-at-uninstall")));
    EXPECT_THAT(log_.text(), testing::Not(HasSubstr("\n40 ")));

    writeFile(installed("mine"), "mine");
    bag_.setProperty("DeleteUserPreferences", "false");
    uninstall();
    EXPECT_EQ(readFile(at("extract/seen-at-uninstall")), kImage);
    EXPECT_EQ(treeOf(installed()), (Tree{{"mine", "mine"}}));
    EXPECT_EQ(treeOf(at("Library/Fonts")), (Tree{{"lasting.otf", "lasting"}}));
    EXPECT_EQ(treeOf(desktop), Tree());
    EXPECT_EQ(readFile(preferences), "settings\n");
}

TEST_F(Elements, ABadElementStopsAnInstallButNotAnUninstall) {
    const auto permission = [](const std::string& value) {
        return "<Permission><Path>/x</Path><PermissionValue>" + value + "</PermissionValue></Permission>";
    };
    const std::pair<std::string, CommandResult> cases[] = {
        {"<Touch><Path/></Touch>", InvalidXml},
        {"<InstallUserPref/>", InvalidXml},
        {"<RegisterApplication/>", InvalidXml},
        {"<Owner><User>root</User></Owner>", InvalidXml},
        {"<Permission><PermissionValue>644</PermissionValue></Permission>", InvalidItem},
        {permission("0"), InvalidItem},
        {permission("rwx"), InvalidItem},
        {permission("3999"), InvalidItem},
        {permission("-1"), InvalidItem},
        {"<FolderIcon><FolderPath>/x</FolderPath></FolderIcon>", InvalidItem},
        {"<Shortcut><Target>/x/bin</Target></Shortcut>", InvalidItem},
        {"<Shortcut><Directory>/x</Directory></Shortcut>", InvalidItem},
        {"<Shortcut><Target>/x//y</Target><Directory>/x</Directory></Shortcut>", InvalidItem},
        {"<Shortcut><Target>/x</Target><Directory>[StartMenu]/y</Directory></Shortcut>", InvalidItem},
        {"<MoveFile source='/x' target='[Unknown]/y'/>", InvalidItem},
        {"<RunProgram><Program/></RunProgram>", InvalidItem},
    };
    for (const auto& [element, result] : cases) {
        const std::string body = "<Commands>" + element + "<Touch><Path>/x</Path></Touch></Commands>";
        bag_.setProperty("uninstall", "0");
        EXPECT_EQ(generate(body), result) << element;
        EXPECT_THAT(commands_, IsEmpty()) << element;

        bag_.setProperty("uninstall", "1");
        EXPECT_EQ(generate(body), Success) << element;
        EXPECT_THAT(commandNames(), ElementsAre("TouchCommand")) << element;
    }
}

// A path that an empty token begins would otherwise be taken from the root of the file system.
TEST_F(Elements, AnEmptyLeadingTokenNamesNothing) {
    bag_.setProperty("Empty", "");
    bag_.setProperty("Nested", "[Empty]");
    stage("file", "package");
    writeFile(at("victim"), "mine", 0600);
    std::filesystem::create_directory(at("dest"));
    const std::string dest = at("dest");
    const std::pair<std::string, CommandResult> cases[] = {
        {"<Assets><Asset source='[StagingFolder]/file' target='[Empty]" + dest + "'/></Assets>", InvalidItem},
        {"<Assets><Asset source='[StagingFolder]/file' target='[Nested]" + dest + "'/></Assets>",
         InvalidItem},
        {"<Commands><MoveFile source='[StagingFolder]/file' target='[Empty]" + dest + "/file'/></Commands>",
         InvalidItem},
        {"<Commands><Shortcut><Target>[StagingFolder]/file</Target><Directory>[Empty]" + dest +
             "</Directory></Shortcut></Commands>",
         InvalidItem},
        {"<Commands><Permission><Path>[Empty]" + at("victim") +
             "</Path><PermissionValue>777</PermissionValue></Permission></Commands>",
         GetPermissionsFailed},
    };
    for (const auto& [body, result] : cases) {
        EXPECT_EQ(install(body), result) << body;
        EXPECT_EQ(treeOf(dest), Tree()) << body;
        EXPECT_EQ(test::modeOf(at("victim")), 0600U) << body;
    }
}

TEST_F(Elements, UnknownOnesArePassedOverButMalformedXmlIsNot) {
    EXPECT_EQ(generate("<Commands>text<Registry/><RunProgram/><Touch><Path>/x</Path></Touch></Commands>"),
              Success);
    EXPECT_THAT(commandNames(), ElementsAre("TouchCommand"));
    EXPECT_THAT(log_.text(), HasSubstr("40 CommandGenerator: Invalid command 'Registry'"));

    EXPECT_EQ(generate("<Commands><Touch><Path>/x</Path></Touch>"), InvalidXml);
    EXPECT_EQ(nbCmdEngineGetCommands(at("missing"), bag_, commands_, nullptr), InvalidXml);
    EXPECT_THAT(commands_, IsEmpty());
}

TEST_F(Elements, APathTooLongToExistCostsNeitherTimeNorStack) {
    std::string path = installed();
    while (path.size() < 1'000'000) {
        path += "/a";
    }
    stage("file");
    EXPECT_EQ(generate("<Commands><DeleteFile target='" + path + "'/></Commands>"), Success);
    EXPECT_EQ(generate("<Assets><Asset source='[StagingFolder]' target='" + path + "'/></Assets>"),
              InvalidItem);
    EXPECT_EQ(generate("<Commands><Shortcut><Target>/x</Target><Directory>" + path +
                       "</Directory></Shortcut></Commands>"),
              InvalidItem);
}

TEST_F(Elements, AShortcutReplacesWhatHasItsName) {
    writeFile(installed("a"), "a");
    writeFile(installed("b"), "b");
    writeFile(at("links/a"), "file");
    std::filesystem::create_symlink("nowhere", at("links/b"));
    bag_.setProperty("Links", at("links"));

    ASSERT_EQ(install(R"(<Commands>
        <Shortcut><Target>[INSTALLDIR]/a</Target><Directory>[Links]</Directory><IconPath>/no</IconPath></Shortcut>
        <Shortcut isPermanent="true"><Target>[INSTALLDIR]/b</Target><Directory>[Links]</Directory></Shortcut>
    </Commands>)"),
              Success);
    EXPECT_THAT(commandNames(), ElementsAre("DeleteFileCommand", "CreateMacAliasCommand",
                                            "DeleteSymlinkCommand", "CreateMacAliasCommand"));
    EXPECT_THAT(log_.text(), HasSubstr("CreateAlias:Icon file does not exist at /no"));

    uninstall();
    EXPECT_EQ(treeOf(at("links")), (Tree{{"b", "-> " + installed("b")}}));
    EXPECT_TRUE(exists(installed("a")));
}

std::string localization(const std::string& path, const std::string& name,
                         const std::string& locale = "en_US") {
    return "<LocalizeFileName><Path>" + path + "</Path><Name><Language locale='" + locale + "'>" + name +
           "</Language></Name></LocalizeFileName>";
}

TEST_F(Elements, ALocalizedNameIsFollowedByTheFileList) {
    for (const char* name : {"tool/", "tool/a", "tool/sub/b", "other/Tool.bak", "other/Tool2/c", "suite/d"}) {
        stage(name);
    }
    bag_.setProperty("Suite", at("Applications/Suite"));
    ASSERT_EQ(install(R"(<Assets>
        <Asset source="[StagingFolder]/other" target="[INSTALLDIR]"/>
        <Asset source="[StagingFolder]/tool" target="[INSTALLDIR]/Tool" isRecursiveDelete="true"/>
        <Asset source="[StagingFolder]/suite" target="[Suite]"/>
    </Assets><Commands>)" +
                      localization("[ProgramFiles]/Product/Tool/", "New") +
                      localization("[INSTALLDIR]/New/a", "z") + localization("[Suite]", "Set") +
                      localization("[INSTALLDIR]/Tool2", "Tool2") +
                      localization("[INSTALLDIR]/Tool2", "Outil2", "fr_FR") + "</Commands>"),
              Success);

    ASSERT_THAT(listedFiles(),
                ElementsAre(at("Applications/Set/d"), "[INSTALLDIR]/New/", "[INSTALLDIR]/New/sub/b",
                            "[INSTALLDIR]/New/z", "[INSTALLDIR]/Tool.bak", "[INSTALLDIR]/Tool2/c"));
    EXPECT_EQ(files_.find({.target = "[INSTALLDIR]/New/"})->flags,
              FlagSet(AssetFlag::Directory).with(AssetFlag::RecursiveDelete));
    EXPECT_THAT(metaData_.targetDirectories,
                ElementsAre(at("Applications/Set"), "[INSTALLDIR]", "[INSTALLDIR]/New"));

    uninstall();
    EXPECT_EQ(treeOf(at("Applications")), (Tree{{"Utilities", "<folder>"}}));
}

TEST_F(Elements, LocalizingAnExistingFolderRenamesItsNamesake) {
    writeFile(installed("Product"), "x");
    ASSERT_EQ(install("<Commands>" + localization("[INSTALLDIR]", "New") + "</Commands>"), Success);
    EXPECT_EQ(treeOf(installed()), (Tree{{"New", "x"}}));
}

TEST_F(Elements, ALoneUninstallCommandWaitsForTheUninstall) {
    ASSERT_EQ(
        install("<Commands><RunProgram><UninstallCommand><Path>/bin/mkdir</Path><Arguments>"
                "<Argument>[INSTALLDIR]</Argument></Arguments></UninstallCommand></RunProgram></Commands>"),
        Success);
    EXPECT_FALSE(exists(installed()));
    uninstall();
    EXPECT_TRUE(exists(installed()));
}

class ThirdPartyInstaller : public test::PackageTest {
protected:
    ThirdPartyInstaller() {
        bag_.mergeProperties(
            NBProperty::Map{{"SkipThirdParty", "true"}, {"sapCode", "ABC"}, {"Name", "Product"}});
    }

    CommandResult preserve(const std::string& program) {
        return generate("<Commands><RunProgram><Setup isThirdParty='true'><Path>[StagingFolder]/" + program +
                        "</Path><Arguments><Argument>-q</Argument><Argument>[sapCode]</Argument></Arguments>"
                        "<SuccessExitCodes><ExitCode>3</ExitCode><ExitCode>0</ExitCode><ExitCode>3</ExitCode>"
                        "</SuccessExitCodes></Setup></RunProgram></Commands>");
    }
};

TEST_F(ThirdPartyInstaller, IsKeptInsteadOfRun) {
    stage("Setup.app/old", "old");
    ASSERT_EQ(preserve("Setup.app"), Success);
    std::filesystem::rename(at("extract/pkg/Setup.app/old"), at("extract/pkg/Setup.app/new"));
    ASSERT_EQ(preserve("Setup.app/"), Success);
    EXPECT_THAT(commands_, IsEmpty());

    EXPECT_EQ(preserve("missing"), CopyFailed);
    EXPECT_EQ(preserve("Setup.app/.."), CopyFailed);
    EXPECT_EQ(treeOf(at("Library/Application Support/Kelvo/Installers/ThirdParty/ABC/Product")),
              (Tree{{"Setup.app", "<folder>"},
                    {"Setup.app/new", "old"},
                    {"commands.txt", "CommandLineArguments: -q ABC \nSuccessExitCodes: 0 3 "}}));

    bag_.setProperty("uninstall", "1");
    EXPECT_EQ(
        generate(
            "<Commands><UninstallCommand isThirdParty='true'><Path>/x</Path></UninstallCommand></Commands>"),
        Success);
    EXPECT_THAT(commands_, IsEmpty());

    bag_.removeProperty("SkipThirdParty");
    EXPECT_EQ(preserve("Setup.app"), Success);
    EXPECT_THAT(commandNames(), ElementsAre("RunProgramCommand"));
}

TEST_F(ThirdPartyInstaller, CannotBeSteeredOutOfItsFolder) {
    stage("setup");
    for (const auto& [code, name] : {std::pair{"..", "x"}, std::pair{"ABC", "x/../../.."}}) {
        bag_.setProperty("sapCode", code);
        bag_.setProperty("name", name);
        EXPECT_EQ(preserve("setup"), SourceMissing);
    }
    EXPECT_EQ(treeOf(at("Library/Application Support")), Tree());
}

using ExportedFunctions = test::PackageTest;

TEST_F(ExportedFunctions, AppendToTheHostsListAndStopAtTheFirstFailure) {
    writeFile(installed("a"), "");
    writeFile(installed("c"), "");
    writeFile(at("list.tavx"), R"(<Package><Commands>
        <MoveFile source="[INSTALLDIR]/a" target="[INSTALLDIR]/a2"/>
        <MoveFile source="[INSTALLDIR]/b" target="[INSTALLDIR]/b2"/>
        <MoveFile source="[INSTALLDIR]/c" target="[INSTALLDIR]/c2"/>
    </Commands></Package>)");

    std::list<NBCommand*> commands;
    EXPECT_EQ(nbCmdEngineExecuteCommands(commands), Success);
    EXPECT_EQ(nbCmdEngineGetCommands(at("list.tavx"), bag_, commands, nullptr), Success);
    EXPECT_EQ(nbCmdEngineGetCommands(at("list.tavx"), bag_, commands, nullptr), Success);
    const CommandList owner(commands.begin(), commands.end());
    ASSERT_EQ(commands.size(), 6U);

    EXPECT_EQ(nbCmdEngineExecuteCommands(commands), SourceMissing);
    EXPECT_EQ(treeOf(installed()), (Tree{{"a2", ""}, {"c", ""}}));
    EXPECT_EQ(nbCmdEngineExecuteCommand(*commands.back()), Success);
    EXPECT_TRUE(exists(installed("c2")));
}

// A source that the disk cannot tell to be there or not, here by a name longer than it takes.
TEST_F(ExportedFunctions, AnswerAPathThatCannotBeExaminedWithAResult) {
    writeFile(at("list.tavx"), "<Package><Assets><Asset source=\"[StagingFolder]/" + std::string(300, 'n') +
                                   "\" target=\"[INSTALLDIR]\"/></Assets></Package>");
    std::list<NBCommand*> commands;
    EXPECT_EQ(nbCmdEngineGetCommands(at("list.tavx"), bag_, commands, nullptr), InvalidXml);
    const CommandList owner(commands.begin(), commands.end());
}

}  // namespace
}  // namespace NB
