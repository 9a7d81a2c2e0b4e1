#include "nbtav/product_db.h"
#include "tests/host/end_to_end_test.h"
#include "tests/support/processes.h"

namespace test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

class InstallTest : public EndToEndTest {
protected:
    static SamplePackage languagePack(const std::string& language) {
        return {.name = language,
                .files = {{language, "words"}},
                .members = {{"Condition", jsonText("[installLanguage]==" + language)}}};
    }

    SampleProduct product_{
        .packages = {{"Core", {{"bin/tool", "tool"}}}, {"Data", {{"data", randomBytes(300'000)}}}}};
    const Tree files_ = {{"bin", "<folder>"}, {"bin/tool", "tool"}, {"data", randomBytes(300'000)}};
};

TEST_F(InstallTest, FromMediaUntilOnlyTheUsersFilesRemain) {
    const Request request = onMedia(product_);
    const Tree media = treeOf(request.product.esdDirectory);
    EXPECT_FALSE(isInstalled(product_));

    ASSERT_EQ(install(request), NBTAV_OK);
    EXPECT_EQ(session().reports().back().percent, 100);
    EXPECT_TRUE(filesOf(product_) == files_);
    EXPECT_TRUE(isInstalled(product_));
    EXPECT_TRUE(isInstalled(byBaseVersion(product_)));
    EXPECT_FALSE(isInstalled(SampleProduct{.version = "1.1"}));
    EXPECT_FALSE(isInstalled(SampleProduct{.platform = "osx10"}));

    // No uninstaller lies beside this library, which leaves only its arguments to be written.
    EXPECT_EQ(treeOf(at("Library/Application Support/Kelvo/Uninstall")),
              (Tree{{"SMPL_1_0.oslarg",
                     "--sapCode=SMPL\n--productVersion=1.0\n--productPlatform=osx10-64\n"
                     "--productName=Sample\n--mode=0"}}));

    writeFile(folderOf(product_) + "/bin/notes", "mine");
    ASSERT_EQ(uninstall(byVersion(product_)), NBTAV_OK);
    EXPECT_FALSE(isInstalled(byBaseVersion(product_)));
    endSession();
    EXPECT_THAT(leftovers(), ElementsAre("Applications/Sample/bin/notes"));
    EXPECT_EQ(sql("SELECT * FROM product_installation_meta_info; SELECT * FROM package_installation_info"),
              "");
    EXPECT_TRUE(treeOf(request.product.esdDirectory) == media);
}

TEST_F(InstallTest, NamesThatLookLikeTokensAreRemovedAndTheirNamesakesStay) {
    const SampleProduct product{
        .name = "Sample [1]",
        .packages = {{.name = "Core",
                      .files = {{"app/[name].js", ""}, {"app/[Platform]/a", ""}, {"tool/b", ""}},
                      .assets = R"(<Asset source="[StagingFolder]/app" target="[INSTALLDIR]"/>
                                   <Asset source="[StagingFolder]/tool" target="[INSTALLDIR]/Tool"/>)",
                      .commands = R"(<LocalizeFileName><Path>[INSTALLDIR]/Tool</Path>
                                       <Name><Language locale="en_US">[name]</Language></Name>
                                     </LocalizeFileName>
                                     <Shortcut><Target>[INSTALLDIR]</Target><Directory>[INSTALLDIR]</Directory>
                                       <Name><Language locale="en_US">[sapCode]</Language></Name>
                                     </Shortcut>)"}}};
    ASSERT_EQ(install(onMedia(product)), NBTAV_OK);
    writeFile(folderOf(product) + "/osx10-64/a", "mine");
    writeFile(folderOf(product) + "/SMPL", "mine");

    ASSERT_EQ(uninstall(byVersion(product)), NBTAV_OK);
    EXPECT_EQ(filesOf(product), (Tree{{"SMPL", "mine"}, {"osx10-64", "<folder>"}, {"osx10-64/a", "mine"}}));
}

TEST_F(InstallTest, IsReportedByTheProductDatabase) {
    ASSERT_EQ(install(onMedia(product_)), NBTAV_OK);

    char* id = nullptr;
    char* report = nullptr;
    ASSERT_EQ(tavDbCreateSession(&id, kDBOpenReadOnly), kTAVDBSuccess);
    EXPECT_EQ(TAVWrapper::getProductInfo(id, "SMPL", nullptr, &report), kTAVDBSuccess);
    EXPECT_THAT(report, HasSubstr("<PackageName>Data</PackageName>"));
    tavDbCloseSession(id);
}

TEST_F(InstallTest, FromAServerOnceAndNoMore) {
    const Request request = online(product_);
    ASSERT_EQ(install(request), NBTAV_OK);
    EXPECT_TRUE(filesOf(product_) == files_);
    EXPECT_THAT(treeOf(at("tmp")), IsEmpty());
    EXPECT_FALSE(exists(at(".kelvoTemp")));

    EXPECT_EQ(install(request), NBTAV_ERROR_NOTHING_TO_DO);
    ASSERT_EQ(uninstall(byBaseVersion(product_)), NBTAV_OK);
    EXPECT_FALSE(exists(folderOf(product_)));
    EXPECT_THAT(leftovers(), IsEmpty());
}

// Root's own temporary items lie in the temporary folder, which everyone may write: they stay root's, so a
// service that installs with nobody at the machine works as one with somebody there.
TEST_F(InstallTest, FromAServerWithNobodyAtTheMachine) {
    const ScopedVariable console("NBTAV_CONSOLE_USER", "");
    const ScopedVariable sudo("SUDO_UID", "");
    ASSERT_EQ(install(online(product_)), NBTAV_OK);
    EXPECT_TRUE(isInstalled(product_));
    EXPECT_EQ(uninstall(byVersion(product_)), NBTAV_OK);
    EXPECT_THAT(leftovers(), IsEmpty());
}

TEST_F(InstallTest, FromADownloadWithTheServerOff) {
    product_.packages.push_back(languagePack("fr_FR"));
    Request request = online(product_);
    request.product.esdDirectory = newFolder();
    ASSERT_EQ(download(request), NBTAV_OK);
    EXPECT_FALSE(isInstalled(product_));
    EXPECT_FALSE(exists(request.product.esdDirectory + "/fr_FR.zip"));
    endSession();

    nginx().stop();
    ASSERT_EQ(install(request), NBTAV_OK);
    EXPECT_TRUE(filesOf(product_) == files_);
}

TEST_F(InstallTest, ARepairKeepsTheProductAndAReinstallRestoresIt) {
    const Request request = onMedia(product_).with("PreserveInstallData", "true");
    EXPECT_EQ(repair(byBaseVersion(product_)), NBTAV_ERROR_BASE_VERSION_NOT_INSTALLED);
    ASSERT_EQ(install(request), NBTAV_OK);

    EXPECT_EQ(repair(byVersion(product_)), NBTAV_OK);
    EXPECT_EQ(repair(byBaseVersion(product_)), NBTAV_OK);
    EXPECT_TRUE(filesOf(product_) == files_);

    writeFile(folderOf(product_) + "/data", "damaged");
    std::filesystem::remove(folderOf(product_) + "/bin/tool");
    EXPECT_EQ(install(request), NBTAV_OK);
    EXPECT_TRUE(filesOf(product_) == files_);
}

TEST_F(InstallTest, ALanguageIsAddedBesideTheFirst) {
    product_.packages = {{"Core", {{"tool", "tool"}}}, languagePack("en_US"), languagePack("fr_FR")};
    const Request request = online(product_);
    ASSERT_EQ(install(request), NBTAV_OK);
    EXPECT_EQ(filesOf(product_), (Tree{{"tool", "tool"}, {"en_US", "words"}}));

    writeFile(folderOf(product_) + "/tool", "not installed again");
    ASSERT_EQ(install(request.with("installLanguage", "fr_FR")), NBTAV_OK);
    EXPECT_EQ(filesOf(product_),
              (Tree{{"tool", "not installed again"}, {"en_US", "words"}, {"fr_FR", "words"}}));

    // A language without packages of its own is recorded all the same.
    EXPECT_EQ(install(request.with("installLanguage", "de_DE")), NBTAV_ERROR_NOTHING_TO_DO);
    EXPECT_EQ(sql("SELECT Value FROM product_installation_meta_info WHERE Key = 'InstallLang'"),
              "de_DE,fr_FR,en_US\n");

    ASSERT_EQ(uninstall(byVersion(product_)), NBTAV_OK);
    EXPECT_THAT(leftovers(), IsEmpty());
}

TEST_F(InstallTest, TheLanguageComesFromTheLocaleOrFallsBackToEnglish) {
    product_.packages = {languagePack("en_US"), languagePack("fr_FR"), languagePack("ja_JP")};
    product_.members["SupportedLanguages"] = R"({"Language": [{"locale": "en_US"}, {"locale": "fr_FR"}]})";
    const Request request = onMedia(product_);
    const ScopedVariable locale("LANGUAGE", "fr_FR");
    Session session(NBTAV_USER_MODE_SYSTEM_LANGUAGE);

    ASSERT_EQ(session.run(nbtavInstallProduct, request), NBTAV_OK);
    EXPECT_EQ(filesOf(product_), (Tree{{"fr_FR", "words"}}));
    ASSERT_EQ(session.run(nbtavInstallProduct, request.with("installLanguage", "ja_JP")), NBTAV_OK);
    EXPECT_EQ(filesOf(product_), (Tree{{"en_US", "words"}, {"fr_FR", "words"}}));
}

TEST_F(InstallTest, TheDirectoryFollowsTheRequestUnlessItIsFixed) {
    const struct {
        std::string requested;
        std::string isFixed;
        std::string expected;
    } cases[] = {
        {"Apps", "0", "Apps/Sample"},          {"Apps/Sample", "0", "Apps/Sample"},
        {"Apps/Sample//", "0", "Apps/Sample"}, {"Apps", "true", "Apps/Sample"},
        {"Apps", "1", "Applications/Sample"},
    };
    for (const auto& [requested, isFixed, expected] : cases) {
        SCOPED_TRACE(requested + " " + isFixed);
        product_.members["InstallDir"] =
            R"({"value": "[KelvoProgramFiles]/Sample", "isFixed": )" + isFixed + "}";
        const Request request = onMedia(product_);
        ASSERT_EQ(install(request.with("installDir", at(requested))), NBTAV_OK);
        EXPECT_TRUE(treeOf(at(expected)) == files_);

        ASSERT_EQ(install(request.with("installDir", at("Elsewhere"))), NBTAV_OK);
        EXPECT_FALSE(exists(at("Elsewhere")));
        ASSERT_EQ(uninstall(byVersion(product_)), NBTAV_OK);
        EXPECT_THAT(leftovers(), IsEmpty());
    }
}

TEST_F(InstallTest, LaunchesWhereverTheLaunchPathPoints) {
    const std::string marker = at("launched");
    // A script started from its descriptor reads that as its own name, so each one says which it is.
    const auto script = [&](const std::string& name) {
        return "#!/bin/sh\necho " + name + " >" + shellWord(marker);
    };
    writeFile(at("Applications/Utilities/other"), script("other"), 0755);
    product_.name = "Sample [Utilities2]";
    product_.packages = {{"Core", {{"tool", script("tool")}}}};
    const std::pair<std::string, std::string> cases[] = {
        {"[InstallDir]/tool", "tool"},
        {"[INSTALLDIR]/tool", "tool"},
        {"[Utilities]/other", "other"},
        {at("Applications/Utilities/other"), "other"},
    };
    EXPECT_EQ(launch(byVersion(product_)), NBTAV_ERROR_UNEXPECTED);
    for (const auto& [stored, program] : cases) {
        product_.members["AppLaunch"] = jsonText(stored);
        ASSERT_EQ(install(onMedia(product_)), NBTAV_OK);
        writeFile(marker, "");
        ASSERT_EQ(launch(byBaseVersion(product_)), NBTAV_OK) << stored;
        ASSERT_TRUE(eventually([&] { return readFile(marker).ends_with('\n'); }));
        EXPECT_EQ(readFile(marker), program + "\n");
    }

    for (const std::string unusable : {"", "[InstallDir]/missing"}) {
        product_.members["AppLaunch"] = jsonText(unusable);
        ASSERT_EQ(install(onMedia(product_)), NBTAV_OK);
        EXPECT_EQ(launch(byVersion(product_)), NBTAV_ERROR_UNEXPECTED);
    }
    EXPECT_THAT(log_.text(), HasSubstr("App launch path is not available"));
    EXPECT_THAT(log_.text(), HasSubstr("Failed to launch app from path"));
}

}  // namespace
}  // namespace test
