#include "store_test.h"
#include "tests/support/processes.h"

namespace test {
namespace {

using testing::HasSubstr;

class SchemasTest : public StoreTest {
protected:
    // A line for each table: its columns, with "!" for NOT NULL and the place in the primary key.
    static std::string tablesOf(const std::string& file) {
        return sqlite(
            file,
            "SELECT m.name || ':' || (SELECT group_concat(' ' || name || iif(\"notnull\", '!', '') || "
            "iif(pk, pk, ''), '') FROM pragma_table_info(m.name)) "
            "FROM sqlite_master m WHERE type = 'table'");
    }

    static std::string triggersOf(const std::string& file) {
        return sqlite(file, "SELECT group_concat(name, ' ') FROM sqlite_master WHERE type = 'trigger'");
    }

    static std::string versionsOf(const std::string& file) {
        return sqlite(file,
                      "SELECT group_concat(value, ' ') FROM (SELECT * FROM lud_meta ORDER BY key DESC)");
    }

    // The error message, if any.
    static std::string refusalOf(const std::string& file, const std::string& statement) {
        return shell("sqlite3 " + shellWord(file) + " " + shellWord(statement) + " 2>&1 || true");
    }

    const std::string meta_ = "lud_meta: key!1 value!\n";
    const std::string domainData_ = "domain_data: domain!1 subDomain!2 key!3 value\n";
    const std::string collections_ =
        "kova_collection: collectionID!1 collectionPayloadID! tsInstalled tsModified\n"
        "kova_collection_payload: collectionID!1 payloadID!2 installState! tsInstalled\n"
        "kova_payload_constraint: payloadID!1 payloadIDb!2 constraintType!3\n"
        "collection_data: collectionID!1 domain!2 key!3 value\n"
        "payload_data: payloadID!1 domain!2 key!3 value\n";
    const std::string collectionTriggers_ =
        "ctd_kova_payload cti_collection_data ctu_collection_data cti_payload_data ctu_payload_data "
        "ctd_kova_collection cti_kova_collection_payload ctu_kova_collection_payload "
        "ctd_kova_collection_payload cti_kova_payload_constraint ctu_kova_payload_constraint";
};

TEST_F(SchemasTest, NewFilesGetTheirTablesAndTriggers) {
    ASSERT_OK(OwnSession(mirtOpenSession, false).status());
    EXPECT_EQ(tablesOf(mirtFile_),
              meta_ + "kova_payload: payloadID!1 productFamily! productName! version! signature!\n" +
                  collections_ + "upgraded_payloads: payloadIDOriginal!1 payloadIDUpgraded!\n");
    EXPECT_EQ(triggersOf(mirtFile_),
              collectionTriggers_ + " insert_upgraded_payloads update_upgraded_payloads\n");
    EXPECT_EQ(versionsOf(mirtFile_), "2 1\n");

    ASSERT_OK(OwnSession(ludOpenSession, false).status());
    EXPECT_EQ(tablesOf(ludFile_), meta_ + "kova_payload: payloadID!1 productFamily! productName! version!\n" +
                                      collections_ + domainData_);
    EXPECT_EQ(triggersOf(ludFile_), collectionTriggers_ + "\n");
    EXPECT_EQ(tablesOf(cacheFile_), meta_ + domainData_);
    EXPECT_EQ(versionsOf(ludFile_) + versionsOf(cacheFile_), "1 1\n1 1\n");

    ASSERT_OK(OwnSession(pdbOpenSession, kMirtiOpenReadWrite).status());
    EXPECT_EQ(
        tablesOf(payloadFile_),
        meta_ +
            "payloads: PayloadID!1 productFamily productName version signature installState! installTime\n"
            "dependencies: PayloadID!1 PayloadIDb!2 type!\n"
            "dependency_type: type!1 description!\n"
            "payload_data: PayloadID!1 domain!2 key!3 value\n"
            "upgraded_payloads: payloadIDOriginal!1 payloadIDUpgraded!2\n"
            "user_actions: product_id! actor time_action!\n");
    EXPECT_EQ(triggersOf(payloadFile_),
              "ctd_payloads cti_dependencies ctu_dependencies cti_payload_data ctu_payload_data\n");
    EXPECT_EQ(sqlite(payloadFile_, "SELECT group_concat(type || description, ' ') FROM dependency_type"),
              "0Conflicts 1Upgrades 2Requires 3Required 4Critical 5Recommended 6loadPatch 7loadLangPack\n");

    ASSERT_OK(OwnSession(mdbOpenSession, kMirtiOpenReadWrite).status());
    EXPECT_EQ(tablesOf(mediaFile_), "");
}

TEST_F(SchemasTest, OlderMediaFilesAreUpgradedOnlyOnRequest) {
    for (const int version : {1, 2}) {
        const std::string folder = medium("v" + std::to_string(version), member("S", "P"), version);
        const std::string file = folder + "/Media_db.db";
        const std::string before = readFile(file);
        ASSERT_OK(OwnSession(mdbOpenSessionWithPath, folder.c_str(), false).status());
        EXPECT_TRUE(readFile(file) == before);

        ASSERT_OK(OwnSession(mdbOpenSessionWithPath, folder.c_str(), true).status());
        EXPECT_EQ(versionsOf(file), "3 1\n");
        EXPECT_EQ(sqlite(file, "SELECT * FROM SuitePayloads"), "S|P\n");
        EXPECT_EQ(tablesOf(file),
                  "Suites: ProductID!1 group_name! group_family! display_name!\n"
                  "SuitePayloads: ProductID!1 PayloadID!2\n"
                  "Payloads: PayloadID!1 payload_family! payload_name! payload_version! payload_type!\n"
                  "Branding: ProductID!1 resource_type!2 resource_data!\n"
                  "PayloadData: PayloadID!1 domain!2 key!3 value!\n"
                  "DependencyData: PayloadID!1 PayloadIDb2 type!3 product_family4 product_name5 version6\n"
                  "EULA_Files: productID!1 langCode!2 eula!\n" +
                      meta_ +
                      "EULA_Ref: productID!1 langCode!2 eula_hash!\n"
                      "EULA_Content: eula_hash!1 Content!\n"
                      "EULA_Version: eula_hash!1 Version! Reserved\n");
    }
}

TEST_F(SchemasTest, TheMirtUpgradeShortensChainsButNotInAReadOnlySession) {
    std::filesystem::create_directories(inKelvo("mirt"));
    sqlite(mirtFile_, "BEGIN;" + scriptOf(gMirtSchema_v1) +
                          "INSERT INTO upgraded_payloads VALUES ('O', 'P'), ('P', 'Q'), ('Q', 'R'); COMMIT");
    ASSERT_OK(OwnSession(mirtOpenSession, /*readOnly=*/true).status());
    EXPECT_EQ(versionsOf(mirtFile_), "1 1\n");

    ASSERT_OK(OwnSession(mirtOpenSession, false).status());
    EXPECT_EQ(versionsOf(mirtFile_), "2 1\n");
    EXPECT_EQ(sqlite(mirtFile_,
                     "INSERT INTO upgraded_payloads VALUES ('T', 'Q'), ('U', 'V');"
                     "UPDATE upgraded_payloads SET payloadIDUpgraded = 'P' WHERE payloadIDOriginal = 'U';"
                     "SELECT * FROM upgraded_payloads ORDER BY 1"),
              "O|R\nP|R\nQ|R\nT|R\nU|R\n");
}

TEST_F(SchemasTest, OnlyAFileThatNeedsANewerLibraryIsRefused) {
    ASSERT_OK(OwnSession(pdbOpenSession, kMirtiOpenReadWrite).status());
    sqlite(payloadFile_, "UPDATE lud_meta SET value = 7 WHERE key = 'schema_version'");
    EXPECT_OK(OwnSession(pdbOpenSession, kMirtiOpenReadWrite).status());

    sqlite(payloadFile_, "UPDATE lud_meta SET value = 2 WHERE key = 'schema_compatibility_version'");
    const OwnSession refused(pdbOpenSession, kMirtiOpenReadWrite);
    EXPECT_EQ(refused.status(), kMirtiTooNew);
    EXPECT_EQ(refused.get(), nullptr);
    EXPECT_EQ(versionsOf(payloadFile_), "7 2\n");
}

TEST_F(SchemasTest, ALaterStepThatFailsIsUndoneAndReported) {
    const char* const first[] = {"CREATE TABLE kept (a)", nullptr};
    const char* const broken[] = {"CREATE TABLE undone (a)", "nonsense", nullptr};
    const char* const* const withBroken[] = {first, broken, nullptr};
    const char* const* const tooShort[] = {first, nullptr};

    for (const auto& [versions, expected] :
         {std::pair{+withBroken, kMirtiFailure}, {tooShort, kMirtiMissing}}) {
        const ScratchFolder folder;
        Mirti::MirtiDataStore store;
        ASSERT_OK(store.dbOpen(folder.path(), "file", kMirtiOpenReadWrite));
        EXPECT_EQ(store.upgrade({versions, 2}), expected);
        ASSERT_OK(store.commit());
        EXPECT_EQ(tablesOf(folder.path() + "/file"), "kept: a\n");
    }
}

TEST_F(SchemasTest, TriggersGuardAndFollowCollections) {
    ASSERT_OK(OwnSession(mirtOpenSession, false).status());
    ASSERT_OK(OwnSession(ludOpenSession, false).status());
    sqlite(mirtFile_, "INSERT INTO kova_payload VALUES ('P', '', '', '', '')");
    sqlite(ludFile_, "INSERT INTO kova_payload VALUES ('P', '', '', '')");

    const std::pair<const char*, const char*> refusals[] = {
        {"INSERT INTO collection_data VALUES ('X', 0, 'k', '')",
         "cti_collection_data: collectionID is invalid."},
        {"UPDATE payload_data SET payloadID = 'X'", "ctu_payload_data: payloadID is invalid."},
        {"INSERT INTO kova_payload_constraint VALUES ('X', 'P', 0)",
         "cti_kova_payload_constraint: payloadID is invalid."},
        {"INSERT INTO kova_collection_payload VALUES ('X', 'X', 0, 0)",
         "cti_kova_collection_payload: collectionID is invalid."},
        {"UPDATE kova_collection_payload SET payloadID = 'X'",
         "ctu_kova_collection_payload: payloadID is invalid."},
        {"DELETE FROM kova_collection", "Payload must be marked as uninstalled before removing"},
    };
    for (const std::string& file : {mirtFile_, ludFile_}) {
        sqlite(file,
               "INSERT INTO kova_collection VALUES ('C', 'P', 0, 0);"
               "INSERT INTO kova_collection_payload VALUES ('C', 'P', 2, 0);"
               "INSERT INTO collection_data VALUES ('C', 0, 'k', '');"
               "INSERT INTO payload_data VALUES ('P', 0, 'k', '')");
        for (const auto& [statement, message] : refusals) {
            EXPECT_THAT(refusalOf(file, statement), HasSubstr(message));
        }
        sqlite(file, "UPDATE kova_collection_payload SET installState = 0; DELETE FROM kova_collection");
    }

    const std::string rest =
        "SELECT 'link' FROM kova_collection_payload UNION ALL SELECT 'collection data' FROM collection_data "
        "UNION ALL SELECT 'payload' FROM kova_payload UNION ALL SELECT 'payload data' FROM payload_data";
    EXPECT_EQ(sqlite(ludFile_, rest), "");
    EXPECT_EQ(sqlite(mirtFile_, rest), "payload\npayload data\n");
    EXPECT_EQ(sqlite(mirtFile_,
                     "INSERT INTO upgraded_payloads VALUES ('O', 'P'), ('P', 'Q'); DELETE FROM kova_payload;"
                     "SELECT * FROM upgraded_payloads;" +
                         rest),
              "");
}

}  // namespace
}  // namespace test
