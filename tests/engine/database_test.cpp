#include <chrono>
#include <filesystem>
#include <functional>

#include "engine/core/exceptions.h"
#include "engine/database/db_helper.h"
#include "engine_test.h"
#include "tests/support/files.h"
#include "tests/support/processes.h"
#include "tests/support/sqlite_shell.h"

namespace test {
namespace {

using namespace NB;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::Property;
using testing::Throws;

const auto kFailsWith105 = Throws<CException>(Property(&CException::code, 105));

class Database : public EngineTest {
protected:
    void record(const ProductKey& key, const std::string& baseVersion) {
        std::filesystem::create_directories(installDir);
        NBTAVDBHelper db(kDBOpenReadWrite);
        db.setProductInstallStatus(key, kNBStatusInstalled);
        db.setProductInstallDir(key, installDir, "");
        db.setProductMetaInfo(key, kProductMetaBaseVersion, baseVersion);
        db.setProductMetaInfo(key, kProductMetaInstallLang, "en_US");
        db.commit();
    }

    const ProductKey product{"SMPL", "1.0", "osx10-64"};
    const PackageKey package{product, "Core", "1"};
};

TEST_F(Database, AProductReadsBackAsItWasSaved) {
    NBTAVProduct& saved = publish(
        {.baseVersion = "0.9",
         .packages = {{.name = "It's",
                       .files = {{"file", ""}},
                       .members = {{"KOVACoexistenceCode", jsonText("")}, {"Type", jsonText("core")}}}},
         .members = {{"AppLaunch", jsonText("[INSTALLDIR]/file")},
                     {"conflictingProcesses", R"({"process": ["^no such$"]})"}}});
    ASSERT_EQ(install(saved), 0u);
    {
        NBTAVDBHelper db(kDBOpenReadWrite);
        saved.setProperty("installLanguage", "fr_FR");
        saved.saveToDB(db);
        db.setProductMetaInfo(product, kProductMetaConflictingProcesses, "a,,b");
        EXPECT_EQ(db.getProductMetaInfo(product, "InstallLang"), "fr_FR,de_DE");
        EXPECT_EQ(db.getProductMetaInfo({"SMPL", "0.9", "OSX10-64"}, kProductMetaLatestInstalledVersion),
                  "1.0");
        db.commit();
    }

    const NBTAVProduct& read = recorded(NBWorkflowType::Repair);
    for (const char* key :
         {"sapCode", "AppLaunch", "BaseVersion", "Platform", "ProductVersion", "INSTALLDIR"}) {
        EXPECT_EQ(read.getProperty(key), saved.getProperty(key)) << key;
    }
    ASSERT_EQ(read.conflictingProcesses.size(), 4u);
    EXPECT_EQ(read.conflictingProcesses[0], saved.conflictingProcesses[0]);
    ASSERT_EQ(read.packages.size(), 1u);
    for (const char* key :
         {"PackageName", "Type", "InstallSequenceNumber", "ExtractSize", "ProcessorFamily"}) {
        EXPECT_EQ(read.packages[0]->getProperty(key), saved.packages[0]->getProperty(key)) << key;
    }
    EXPECT_THAT(read.packages[0]->targetFolders, ElementsAre("[INSTALLDIR]"));
    EXPECT_EQ(recorded(NBWorkflowType::Repair, "2.0").getProperty("sapCode"), "");
}

TEST_F(Database, OnlyACommitRecords) {
    EXPECT_EQ(NBTAVDBHelper(kDBOpenReadOnly).getProductInstallStatus(product), kNBStatusUnknown);
    record(product, "1.0");

    NBTAVDBHelper(kDBOpenReadWrite).deleteProduct(product);

    NBTAVDBHelper db(kDBOpenReadOnly);
    EXPECT_EQ(db.getProductInstallStatus(product), kNBStatusInstalled);
    EXPECT_THAT([&] { db.deleteProduct(product); }, kFailsWith105);
    EXPECT_THAT([&] { db.commit(); }, kFailsWith105);
    EXPECT_THAT([&] { db.getProductMetaInfo(product, kProductMetaName, true); }, kFailsWith105);
}

TEST_F(Database, QuestionsMakeNoFileAndSpoilNoFirstInstall) {
    EXPECT_EQ(NBTAVDBHelper(kDBOpenReadOnly).getProductInstallStatus(product), kNBStatusUnknown);
    EXPECT_THAT(NBTAVDBHelper(kDBOpenReadOnly).getProductPackageList(product), IsEmpty());
    EXPECT_FALSE(std::filesystem::exists(databaseFile));

    const auto asCode = [](const std::function<void()>& body) {
        return [=] {
            try {
                body();
                return 0;
            } catch (const CException& failure) {
                return static_cast<int>(failure.code());
            }
        };
    };
    const auto writer = asCode([&] { record(product, "1.0"); });
    const auto asker = asCode([&] {
        for (int i = 0; i < 5; ++i) {
            NBTAVDBHelper(kDBOpenReadOnly).getProductInstallStatus(product);
        }
    });
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (int round = 0; round < 30 && std::chrono::steady_clock::now() < end; ++round) {
        std::filesystem::remove(databaseFile);
        ASSERT_THAT(runTogether({writer, asker, asker, asker}), testing::Each(0)) << "round " << round;
        ASSERT_EQ(NBTAVDBHelper(kDBOpenReadOnly).getProductInstallStatus(product), kNBStatusInstalled);
    }
}

TEST_F(Database, DamageDoesNotPassForAnEmptyAnswer) {
    record(product, "1.0");
    NBTAVDBHelper db(kDBOpenReadOnly);
    EXPECT_THAT(db.getProductPackageList(product), IsEmpty());
    EXPECT_THAT(db.getProductReferenceInfo(product), IsEmpty());

    writeFile(databaseFile, randomBytes(std::filesystem::file_size(databaseFile)));

    EXPECT_THAT([&] { db.getProductInstallDir(product); }, kFailsWith105);
    EXPECT_THAT([&] { db.getProductPackageList(product); }, kFailsWith105);
    EXPECT_THAT([&] { db.getProductReferenceInfo(product); }, kFailsWith105);
    EXPECT_THAT([&] { db.getProductMetaInfo(product, kProductMetaBaseVersion); }, kFailsWith105);
    EXPECT_THAT([&] { db.getProductInstallStatus(product); }, kFailsWith105);
    EXPECT_THAT(
        [&] {
            db.getPackageMetaInfo({product, "Core", "1.0"}, kPackageMetaUninstallTAVX);
        },
        kFailsWith105);
    EXPECT_THAT([&] { db.getLatestInstallVersion(product, "en_US"); }, kFailsWith105);
    EXPECT_THAT([] { NBTAVDBHelper db(kDBOpenReadWrite); }, kFailsWith105);
}

TEST_F(Database, LinksAndVersionsAreFound) {
    const ProductKey runtime{"RNTM", "3.0", "osx10"};
    record(product, "0.5");
    record({"SMPL", "2.4", "osx10-64"}, "2.0");
    record(runtime, "3.0");

    NBTAVDBHelper db(kDBOpenReadWrite);
    db.setProductDependencyInfo(product, {"RNTM", "3.0", "WIN32"}, DependencyOperation::Add);
    EXPECT_THAT(db.getProductDependencyInfo(product), ElementsAre(runtime));
    EXPECT_THAT(db.getProductReferenceInfo(runtime), ElementsAre(product));
    db.setProductDependencyInfo(product, runtime, DependencyOperation::Remove);
    EXPECT_THAT(db.getProductReferenceInfo(runtime), IsEmpty());

    const std::pair<const char*, const char*> latest[] = {
        {"0.7", "1.0"}, {"2.1", "2.4"}, {"1.5", ""}, {"3", ""}};
    for (const auto& [asked, found] : latest) {
        EXPECT_EQ(db.getLatestInstallVersion({"SMPL", asked, "osx10-64"}, "en_US"), found) << asked;
    }
}

TEST_F(Database, APackageThatLostAFileIsInstalledOnlyToAnUninstall) {
    record(product, "1.0");
    NBTAVDBHelper db(kDBOpenReadWrite);
    db.setPackageInstallStatus(package, false);
    db.setPackageMetaInfo(package, kPackageMetaUninstallTAVX, at("stored.tavx"));
    db.addPackageTargetFolders(package, {"[InstallDir]/a, b.txt", "[FontsFolder]/font"});

    const std::string needed[] = {at("stored.tavx"), installDir + "/a, b.txt", at("Library/Fonts/font")};
    for (const std::string& path : needed) {
        writeFile(path, "");
    }
    for (const std::string& path : needed) {
        EXPECT_EQ(db.getPackageInstallStatus(package, NBWorkflowType::Install), kNBStatusInstalled);
        std::filesystem::remove(path);
        EXPECT_EQ(db.getPackageInstallStatus(package, NBWorkflowType::Install), kNBStatusNotInstalled)
            << path;
        EXPECT_EQ(db.getPackageInstallStatus(package, NBWorkflowType::Uninstall), kNBStatusInstalled);
        writeFile(path, "");
    }
}

TEST_F(Database, TargetsAreStoredAsSingleAppendsWouldStoreThem) {
    const std::set<std::string> installs[] = {{"/0/a/b", "/a/b", "/a/c,d", "[X]", "[X]/deep/er"},
                                              {"/a", "/new", "[X]/deep", "[X]/deeper"}};
    NBTAVDBHelper db(kDBOpenReadWrite);
    for (const std::set<std::string>& targets : installs) {
        db.addPackageTargetFolders(package, targets);
        for (const std::string& target : targets) {
            db.setPackageMetaInfo(package, "Appended", target, MetaWrite::Append);
        }
        EXPECT_EQ(db.getPackageMetaInfo(package, kPackageMetaTargetFolderList),
                  db.getPackageMetaInfo(package, "Appended"));
    }
}

TEST_F(Database, TargetsThatCannotBeReadAreNotWrittenOver) {
    {
        NBTAVDBHelper db(kDBOpenReadWrite);
        db.addPackageTargetFolders(package, {"/kept"});
        db.commit();
    }
    const std::string stored = sqlite(databaseFile, "SELECT Value FROM package_installation_meta_info");
    // Reading the table fails, while writing it still works.
    sqlite(databaseFile,
           "ALTER TABLE package_installation_meta_info RENAME TO hidden; CREATE VIEW "
           "package_installation_meta_info AS SELECT * FROM hidden WHERE abs(-9223372036854775807 - 1); "
           "CREATE TRIGGER overwrite INSTEAD OF INSERT ON package_installation_meta_info "
           "BEGIN UPDATE hidden SET Value = new.Value; END");
    {
        NBTAVDBHelper db(kDBOpenReadWrite);
        EXPECT_THAT([&] { db.addPackageTargetFolders(package, {"/new"}); }, kFailsWith105);
        db.commit();
    }
    EXPECT_EQ(sqlite(databaseFile, "SELECT Value FROM hidden"), stored);
}

}  // namespace
}  // namespace test
