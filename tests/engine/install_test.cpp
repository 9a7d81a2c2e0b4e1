#include <filesystem>

#include "engine/core/utilities.h"
#include "engine/database/db_helper.h"
#include "engine_test.h"
#include "tests/support/files.h"
#include "tests/support/processes.h"
#include "tests/support/scratch_root.h"

namespace test {
namespace {

namespace fs = std::filesystem;
using namespace NB;
using testing::AllOf;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

std::string runProgram(const std::string& script) {
    return "<RunProgram><InstallCommand><Path>/bin/sh</Path><Arguments><Argument>-c</Argument><Argument>" +
           script +
           "</Argument></Arguments><SuccessExitCodes><ExitCode>0</ExitCode></SuccessExitCodes></"
           "InstallCommand>"
           "</RunProgram>";
}

std::string shortcut(const std::string& folder) {
    return "<Shortcut><Target>[INSTALLDIR]/file</Target><Directory>" + folder +
           R"(</Directory><Name><Language locale="de_DE">link</Language></Name></Shortcut>)";
}

class Install : public EngineTest {
protected:
    std::string storedFile(const std::string& name, const std::string& kind = "uninstallXml") const {
        return at("Library/Application Support/Kelvo/Installers/" + kind + "/" + name + ".tavx");
    }

    std::string packageRows() const {
        return sql(
            "SELECT PackageName FROM package_installation_info UNION "
            "SELECT PackageName FROM package_installation_meta_info ORDER BY 1");
    }

    const SamplePackage core{"Core", {{"file", "core"}, {"deep/er/data", "data"}}};
};

TEST_F(Install, ACopyThatMovesIsUninstalledWhereItIsNow) {
    installDir = at("Apps/R&D \"é\"");
    const std::string neighbour = at("Apps/R&amp;D &quot;é&quot; Bar");
    SamplePackage package = core;
    package.files.insert({{"ends\r", ""}, {"a, 'b' & <c>", ""}});
    package.commands = shortcut("[INSTALLDIR]/links") + shortcut(neighbour);
    ASSERT_EQ(install(publish({.packages = {package}})), 0u);
    ASSERT_TRUE(exists(installDir + "/links/link"));
    ASSERT_TRUE(exists(installDir + " Bar/link"));

    const std::string moved = at("Apps/Moved");
    fs::rename(installDir, moved);
    writeFile(moved + "/deep/mine", "user's");
    writeFile(moved + " Bar/link", "user's");
    {
        NBTAVDBHelper db(kDBOpenReadWrite);
        db.setProductInstallDir({"SMPL", "1.0", "osx10-64"}, moved, "");
        db.commit();
    }

    EXPECT_EQ(uninstall(), 0u);
    EXPECT_EQ(treeOf(at("Apps")), (Tree{{"Moved", "<folder>"},
                                        {"Moved/deep", "<folder>"},
                                        {"Moved/deep/mine", "user's"},
                                        {"Moved Bar", "<folder>"},
                                        {"Moved Bar/link", "user's"}}));
}

TEST_F(Install, StoredTargetsDoNotDependOnTheRequest) {
    owner.bag.mergeProperties({{"Edition", "Pro"}, {"uninstall", "1"}});
    const SamplePackage package{
        .name = "Core",
        .files = {{"help/index", ""}, {"help/[Edition].js", ""}, {"font", ""}, {"stray", ""}},
        .assets = R"(<Asset source="[StagingFolder]/help" target="[INSTALLDIR]/[Edition]/[InstallLang]"
                            isRecursiveDelete="true"/>
                     <Asset source="[StagingFolder]/font" target="[FontsFolder]"/>)"};
    ASSERT_EQ(install(publish({.packages = {package}})), 0u);
    EXPECT_THAT(
        readFile(storedFile("SMPL_1_0_Core_1.0")),
        AllOf(HasSubstr(R"("[INSTALLDIR]/Pro/de_DE/:x5BEdition].js")"), HasSubstr(R"("[FontsFolder]/font")"),
              Not(HasSubstr("stray")), Not(HasSubstr(".tavx"))));

    owner.bag.mergeProperties({{"Edition", ""}, {"uninstall", "0"}});
    EXPECT_EQ(recorded(NBWorkflowType::Install).packages.size(), 1u);
    writeFile(installDir + "/Pro/mine", "user's");

    EXPECT_EQ(uninstall(), 0u);
    EXPECT_EQ(treeOf(installDir), (Tree{{"Pro", "<folder>"}, {"Pro/mine", "user's"}}));
    EXPECT_FALSE(exists(at("Library/Fonts/font")));
}

TEST_F(Install, OddEntriesNeverBecomeDeletions) {
    SamplePackage package = core;
    package.files["bell\a"] = "";
    NBTAVProduct& product = publish({.packages = {package}});
    writeFile(at("extra/[INSTALLDIR]/mine"), "");
    shell("cd " + shellWord(at("extra")) + " && zip -qr " + shellWord(mediaFolder + "/Core.zip") + " .");
    writeFile(installDir + "/mine", "user's");

    ASSERT_EQ(install(product), 0u);
    EXPECT_THAT(log.text(), HasSubstr("bell\\x07' cannot be stored as XML"));

    EXPECT_EQ(uninstall(), 0u);
    EXPECT_EQ(treeOf(installDir), (Tree{{"bell\a", ""}, {"mine", "user's"}}));
}

TEST_F(Install, AnUpdateReplacesChangedPackagesAndTakesOverTheOthers) {
    const SamplePackage same{"Same", {{"same", "1"}}};
    ASSERT_EQ(install(publish({.packages = {core, same}})), 0u);
    const NBTAVProduct& old = recorded(NBWorkflowType::InstallUpdate);
    NBTAVProduct& update = publish({.version = "1.1", .packages = {{"Core", {{"new", "2"}}, "1.1"}, same}});
    fs::remove(mediaFolder + "/Same.zip");

    begin(NBWorkflowType::InstallUpdate);
    update.packages[1]->linkedPackage = old.getPackageWithName("Same");
    processor.installPackage(update.packages[0].get(), old.getPackageWithName("Core"), false, progress);
    processor.installPackage(update.packages[1].get(), old.getPackageWithName("Same"), true, progress);
    start(update);
    ASSERT_EQ(finish().state, WorkflowState::Complete);

    EXPECT_EQ(treeOf(installDir), (Tree{{"new", "2"}, {"same", "1"}}));
    EXPECT_EQ(sql("SELECT DISTINCT ProductVersion FROM package_installation_info"), "1.1\n");
    EXPECT_FALSE(exists(storedFile("SMPL_1_0_Same_1.0")));
    EXPECT_TRUE(exists(storedFile("SMPL_1_1_Same_1.0")));

    EXPECT_EQ(uninstall("1.1"), 0u);
    EXPECT_FALSE(exists(installDir));
}

TEST_F(Install, AFaultyPackageFailsWithItsStatusAndLeavesNoWorkFolder) {
    const std::string archive = mediaFolder + "/Core.zip";
    const auto addToArchive = [&](const std::string& name, const std::string& content) {
        writeFile(at("extra/" + name), content);
        shell("cd " + shellWord(at("extra")) + " && zip -q " + shellWord(archive) + " " + name);
    };
    const std::pair<nbtavStatus, std::function<void(NBTAVPackage&)>> cases[] = {
        {127, [&](auto&) { fs::resize_file(archive, fs::file_size(archive) / 2); }},
        {128, [&](auto&) { addToArchive("second.tavx", ""); }},
        {128, [&](auto& package) { package.setProperty("AliasPackageName", ".."); }},
        {139, [&](auto&) { addToArchive("Core.tavx", "<Package"); }},
        {139, [&](auto&) { addToArchive("Core.tavx", packageXml({"CORE"})); }},
        // Only the extracted file is read, never one that an entry links to.
        {139,
         [&](auto&) {
             writeFile(at("elsewhere.tavx"), packageXml(core));
             fs::create_directories(at("extra"));
             fs::remove(at("extra/Core.tavx"));
             fs::create_symlink(at("elsewhere.tavx"), at("extra/Core.tavx"));
             shell("cd " + shellWord(at("extra")) + " && zip -qy " + shellWord(archive) + " Core.tavx");
         }},
        {143, [&](auto& package) { package.setProperty("AliasPackageName", "absent"); }},
    };
    for (const auto& [status, spoil] : cases) {
        NBTAVProduct& product = publish({.packages = {core}});
        spoil(*product.packages[0]);
        const Tree media = treeOf(mediaFolder);

        EXPECT_EQ(install(product), status);
        EXPECT_THAT(workFolders(), IsEmpty());
        EXPECT_THAT(treeOf(installDir), IsEmpty());
        EXPECT_EQ(treeOf(mediaFolder), media);
    }
    EXPECT_THAT(log.text(), AllOf(HasSubstr("failed for '3' time"), Not(HasSubstr("failed for '4' time"))));
}

TEST_F(Install, ThePackageXmlMayLieInThePayloadFolder) {
    NBTAVProduct& product =
        publish({.packages = {{.name = "Core", .members = {{"AliasPackageName", "\"In\""}}}}});
    writeFile(at("packed/In/Core.tavx"), packageXml(core));
    writeFile(at("packed/In/file"), "core");
    fs::remove(mediaFolder + "/Core.zip");
    shell("cd " + shellWord(at("packed")) + " && zip -qrD " + shellWord(mediaFolder + "/Core.zip") + " .");

    ASSERT_EQ(install(product), 0u);
    EXPECT_EQ(readFile(installDir + "/file"), "core");
}

TEST_F(Install, AProgramWithHerRightsThatStopsFailsItsPackageAtItsTimeLimit) {
    SKIP_UNLESS_ROOT();
    const ScopedVariable console("NBTAV_CONSOLE_USER", "nobody");
    const ScopedVariable limit("NBTAV_PROGRAM_TIME_LIMIT", "1");
    std::string commands = runProgram("kill -STOP $$");
    commands.replace(commands.find("<InstallCommand>"), 16, "<InstallCommand runInUserMode=\"true\">");
    const SamplePackage stops{.name = "Stops", .commands = commands};

    startAll(NBWorkflowType::Install, publish({.packages = {core, stops}}));
    const Report last = finish();
    EXPECT_EQ(last.state, WorkflowState::Failed);
    EXPECT_EQ(last.status, 183u);
    EXPECT_EQ(last.message, "{/bin/sh,137,NA}");
}

TEST_F(Install, AWarningIsPassedOverButAFailureStopsTheWorkflow) {
    SamplePackage warns = core;
    warns.commands = "<Touch><Path>[INSTALLDIR]/absent</Path></Touch>";
    const SamplePackage fails{.name = "Fails", .commands = runProgram("exit 7")};

    startAll(NBWorkflowType::Install, publish({.packages = {warns, fails, {"Later", {{"later", ""}}}}}));
    const Report last = finish();

    EXPECT_EQ(last.state, WorkflowState::Failed);
    EXPECT_EQ(last.status, 183u);
    EXPECT_EQ(last.message, "{/bin/sh,7,NA}");
    EXPECT_EQ(last.packages[1].status, 183u);
    EXPECT_THAT(log.text(), HasSubstr("Warning (Code = 185) executing in command 'TouchCommand'"));
    EXPECT_EQ(packageRows(), "Core\n");
    EXPECT_FALSE(exists(installDir + "/later"));
}

TEST_F(Install, AFailureIsTheLastWordWhileAnotherPackageIsBusy) {
    const std::string started = at("started");
    const std::string released = at("released");
    SamplePackage busy = core;
    busy.commands = runProgram("touch " + started + "; until test -e " + released + "; do sleep 0.01; done");
    const NBTAVProduct& product = publish({.packages = {busy}});
    const NBTAVProduct& broken = publish({.packages = {{"Broken"}}});
    writeFile(mediaFolder + "/Broken.zip", "no archive");

    begin(NBWorkflowType::Install);
    processor.installPackage(product.packages[0].get(), nullptr, false, progress);
    processor.installPackage(broken.packages[0].get(), nullptr, false, progress);
    start(product);
    EXPECT_TRUE(eventually([&] { return exists(started); }));
    processor.processPackage(broken.packages[0].get());
    host.waitFor(WorkflowState::Failed);
    writeFile(released, "");
    EXPECT_TRUE(eventually([&] { return log.text().find("Completed 'INSTALL'") != std::string::npos; }));

    EXPECT_EQ(finish().status, 127u);
    EXPECT_EQ(progress.overallState(), WorkflowState::Failed);
}

TEST_F(Install, AWriteThatFailsLeavesNoPartialRows) {
    NBTAVDBHelper(kDBOpenReadWrite).commit();
    sql("CREATE TRIGGER refuse BEFORE INSERT ON package_installation_meta_info WHEN NEW.Key = "
        "'TargetFolderList' BEGIN SELECT RAISE(ABORT, 'refused'); END");

    EXPECT_EQ(install(publish({.packages = {core}})), 105u);
    EXPECT_EQ(packageRows(), "");
    EXPECT_THAT(workFolders(), IsEmpty());
}

TEST_F(Install, AnUntrustworthyUninstallFileIsNotRun) {
    const std::string stored = storedFile("SMPL_1_0_Core_1.0");
    const std::pair<std::string, std::function<void()>> cases[] = {
        {"could not be found", [&] { fs::remove(stored); }},
        {"data invalid at", [&] { writeFile(stored, readFile(stored) + " "); }},
        {"hash not found", [&] { sql("DELETE FROM package_installation_meta_info WHERE Key LIKE '%Hash'"); }},
    };
    for (const auto& [warning, spoil] : cases) {
        ASSERT_EQ(install(publish({.packages = {core}})), 0u);
        spoil();

        EXPECT_EQ(uninstall(), 0u);
        EXPECT_THAT(log.text(), HasSubstr(warning));
        EXPECT_EQ(readFile(installDir + "/file"), "core");
        EXPECT_EQ(packageRows(), "");
        EXPECT_FALSE(exists(stored));
    }
}

TEST_F(Install, RepairRunsTheStoredFileAndReportsByItsSize) {
    owner.bag.setProperty("PreserveInstallData", "1");
    ASSERT_EQ(install(publish({.packages = {core}})), 0u);
    const std::string stored = storedFile("SMPL_1_0_Core_1.0", "repairXml");
    EXPECT_THAT(readFile(stored), HasSubstr("<Commands/>"));

    // Four gibibytes and a half, in as many commands as there are units of progress.
    std::string commands = runProgram("exit 1") + runProgram("echo repaired > " + at("proof"));
    for (int unit = 2; unit < 2304; ++unit) {
        commands += "<Touch><Path>[INSTALLDIR]/absent</Path></Touch>";
    }
    writeFile(stored, "<Package><Commands>" + commands + "</Commands></Package>");
    NBTAVProduct& product = recorded(NBWorkflowType::Repair);
    product.packages[0]->repairTAVX.hash = GetSHA1Hash(readFile(stored));
    product.packages[0]->setProperty("ExtractSize", std::to_string(2304ULL << 21));

    startAll(NBWorkflowType::Repair, product);
    EXPECT_EQ(finish().state, WorkflowState::Complete);
    EXPECT_EQ(readFile(at("proof")), "repaired\n");
    EXPECT_THAT(host.reports(),
                testing::Contains(testing::Field(&Report::installPercent, testing::FloatNear(50, 1))));

    EXPECT_EQ(uninstall(), 0u);
    EXPECT_FALSE(exists(stored));
}

}  // namespace
}  // namespace test
