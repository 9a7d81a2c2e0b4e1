/*
 * Checks which database files can be opened and what opening does to them, from no file at all
 * through the older layout to files that hold no usable database. The tests build a file from SQL
 * or bytes, open it for reading or writing, and then compare its rows or its bytes. The constants
 * supply the expected tables and version rows and a script that makes the older layout. Two tests
 * bring in competition: threads that upgrade the same file at once, and a reader that blocks the
 * final commit.
 */
#include <barrier>
#include <thread>

#include "database_test.h"
#include "db/product/sqlite_wrapper.h"
#include "tests/support/log_capture.h"

namespace test {
namespace {

using TAVWrapper::TAVDBOpenMode;
using TAVWrapper::TAVSqliteWrapper;
using testing::HasSubstr;
using testing::Not;

// Compared character by character with the statements that SQLite keeps, one to a line in the
// order of creation. The uneven spacing is therefore part of the expectation, and so is the order
// of the tables.
constexpr const char* kTables =
    "CREATE TABLE product_installation_info ( SAPCode varchar(36), ProductVersion varchar(36), "
    "ProcessorFamily varchar(36), Status INT, constraint pk PRIMARY KEY (SAPCode, ProductVersion, "
    "ProcessorFamily) )\n"
    "CREATE TABLE package_installation_info ( SAPCode varchar(36), ProductVersion varchar(36), "
    "ProcessorFamily varchar(36), PackageName varchar(36), PackageVersion varchar(36), constraint pk "
    "PRIMARY KEY (SAPCode, ProductVersion, ProcessorFamily, PackageName, PackageVersion) )\n"
    "CREATE TABLE product_installation_meta_info ( SAPCode varchar(36), ProductVersion varchar(36), "
    "ProcessorFamily varchar(36), Key TEXT, Value TEXT, constraint pk PRIMARY KEY (SAPCode, "
    "ProductVersion, ProcessorFamily, Key) )\n"
    "CREATE TABLE package_installation_meta_info ( SAPCode varchar(36), ProductVersion varchar(36), "
    "ProcessorFamily varchar(36), PackageName  varchar(36), PackageVersion varchar(36), Key TEXT, "
    "Value TEXT, constraint pk PRIMARY KEY (SAPCode, ProductVersion, ProcessorFamily, PackageName, "
    "PackageVersion, Key) )\n"
    "CREATE TABLE product_reference_info ( SAPCode varchar(36), ProductVersion varchar(36), "
    "ProcessorFamily varchar(36), ReferencingSAPCode varchar(36), ReferencingProductVersion "
    "varchar(36), ReferencingProcessorFamily varchar(36), Type varchar, constraint pk PRIMARY KEY "
    "(SAPCode, ProductVersion, ProcessorFamily, ReferencingSAPCode, ReferencingProductVersion, "
    "ReferencingProcessorFamily) )\n"
    "CREATE TABLE Package_reference_info ( PackageName varchar(36), PackageVersion varchar(36), "
    "SAPCode varchar(36), ProductVersion varchar(36), ProcessorFamily varchar(36), Type TEXT,  "
    "constraint pk PRIMARY KEY (PackageName, PackageVersion, SAPCode, ProductVersion, "
    "ProcessorFamily) )\n"
    "CREATE TABLE user_action_info ( SAPCode varchar(36), ProductVersion varchar(36) , "
    "ProcessorFamily varchar(36), Action TEXT, TimeOfAction TEXT, constraint pk PRIMARY KEY (SAPCode,"
    " ProductVersion, ProcessorFamily, Action, TimeOfAction) )\n"
    "CREATE TABLE tav_meta ( Key TEXT, Value TEXT, constraint pk PRIMARY KEY ( Key) )\n";

constexpr const char* kVersionRows = "schema_compatibility_version|1\nschema_version|2\n";

// The older layout: seven tables without the ProcessorFamily columns, four indexes and no
// tav_meta. Each table gets one row, so that a table forgotten by the upgrade would show. The
// script ends in a semicolon because tests append further statements to it.
constexpr const char* kVersion1 = R"(
    BEGIN;
    CREATE TABLE product_installation_info (SAPCode, ProductVersion, Status);
    CREATE TABLE product_installation_meta_info (SAPCode, ProductVersion, Key, Value);
    CREATE TABLE package_installation_info (SAPCode, ProductVersion, PackageName, PackageVersion);
    CREATE TABLE package_installation_meta_info
        (SAPCode, ProductVersion, PackageName, PackageVersion, Key, Value);
    CREATE TABLE product_reference_info
        (SAPCode, ProductVersion, ReferencingSAPCode, ReferencingProductVersion, Type);
    CREATE TABLE Package_reference_info (PackageName, PackageVersion, SAPCode, ProductVersion, Type);
    CREATE TABLE user_action_info (SAPCode, ProductVersion, Action, TimeOfAction);
    CREATE INDEX PackageInstallationInfo_index_all ON package_installation_info (SAPCode);
    CREATE INDEX PackageInstallationMetaInfo_index_all ON package_installation_meta_info (SAPCode);
    CREATE INDEX ProductInstallationInfo_index_all ON product_installation_info (SAPCode);
    CREATE INDEX ProductInstallationMetaInfo_index_all ON product_installation_meta_info (SAPCode);
    INSERT INTO product_installation_info VALUES ('A', '1.0', 1);
    INSERT INTO product_installation_meta_info VALUES ('A', '1.0', 'Name', 'Alpha');
    INSERT INTO package_installation_info VALUES ('A', '1.0', 'core', '7');
    INSERT INTO package_installation_meta_info VALUES ('A', '1.0', 'core', '7', 'Type', 'main');
    INSERT INTO product_reference_info VALUES ('B', '2.0', 'A', '1.0', 'needs');
    INSERT INTO Package_reference_info VALUES ('core', '7', 'A', '1.0', 'shares');
    INSERT INTO user_action_info VALUES ('A', '1.0', 'install', 'noon');
    COMMIT;)";

// Files of version 1 may have no version table, an empty one, or one with a row that says 1.
// Appended to the script, these two strings make the second and third form.
const std::string kEmptyVersionTable = "CREATE TABLE tav_meta (Key PRIMARY KEY, Value);";
const std::string kVersion1Row = kEmptyVersionTable + "INSERT INTO tav_meta VALUES ('schema_version', '1');";

using Schema = DatabaseTest;

TEST_F(Schema, ANewFileHasExactlyTheEightTablesAndTheVersionRows) {
    const Session session;
    // SQLite adds an automatic index for each of these primary keys. Those have no SQL text, so
    // the filter leaves only the tables.
    EXPECT_EQ(sql("SELECT sql FROM sqlite_master WHERE sql NOT NULL"), kTables);
    EXPECT_EQ(sql("SELECT * FROM tav_meta ORDER BY Key"), kVersionRows);
    // Write-ahead mode would be recorded in the file and show up here, even on a new connection.
    EXPECT_EQ(sql("PRAGMA journal_mode"), "delete\n");
}

TEST_F(Schema, EveryFormOfVersion1IsUpgradedWithItsRows) {
    for (const std::string& versionTable : {std::string(), kEmptyVersionTable, kVersion1Row}) {
        SCOPED_TRACE(versionTable);
        // The script creates its tables unconditionally and would fail on the file left by the
        // round before.
        std::filesystem::remove(file());
        sql(kVersion1 + versionTable);

        // An upgrade has to write, so a read-only session refuses the old layout. The same call
        // succeeds once a writer has opened the file.
        EXPECT_EQ(tryToOpen(kDBOpenReadOnly), kTAVDBNoAccess);
        EXPECT_EQ(tryToOpen(kDBOpenReadWrite), kTAVDBSuccess);
        EXPECT_EQ(tryToOpen(kDBOpenReadOnly), kTAVDBSuccess);

        // The old rows had no family and all become 64Bit. In product_reference_info this fills
        // two columns, one for each product of the link.
        EXPECT_EQ(sql("SELECT * FROM product_installation_info; SELECT * FROM product_installation_meta_info;"
                      "SELECT * FROM package_installation_info; SELECT * FROM package_installation_meta_info;"
                      "SELECT * FROM product_reference_info; SELECT * FROM Package_reference_info;"
                      "SELECT * FROM user_action_info"),
                  "A|1.0|64Bit|1\n"
                  "A|1.0|64Bit|Name|Alpha\n"
                  "A|1.0|64Bit|core|7\n"
                  "A|1.0|64Bit|core|7|Type|main\n"
                  "B|2.0|64Bit|A|1.0|64Bit|needs\n"
                  "core|7|A|1.0|64Bit|shares\n"
                  "A|1.0|64Bit|install|noon\n");
        EXPECT_EQ(sql("SELECT * FROM tav_meta ORDER BY Key"), kVersionRows);
        EXPECT_THAT(sql(".schema"), Not(HasSubstr("_index_all")));
    }
}

TEST_F(Schema, SessionsThatRaceToUpgradeAllOpen) {
    sql(kVersion1);
    std::barrier start(3);
    const auto open = [&] {
        // Holds each thread until all three have arrived, so that their upgrades overlap as far as
        // possible.
        start.arrive_and_wait();
        EXPECT_EQ(tryToOpen(kDBOpenReadWrite), kTAVDBSuccess);
    };
    { const std::jthread threads[] = {std::jthread(open), std::jthread(open), std::jthread(open)}; }
    // The threads were joined at the end of their block, so all opens are over. One intact row
    // shows that the data was neither lost nor doubled.
    EXPECT_EQ(sql("SELECT * FROM product_installation_info"), "A|1.0|64Bit|1\n");
}

TEST_F(Schema, AnUpgradeThatFailsLateLeavesTheFileUnchangedAndNamesTheCause) {
    // Doubles the row in user_action_info, which the old table allows as it has no primary key.
    // The new table has one over all its columns, so copying both rows breaks it.
    sql(kVersion1 + kVersion1Row + "INSERT INTO user_action_info SELECT * FROM user_action_info");
    const std::string before = readFile(file());

    EXPECT_EQ(tryToOpen(kDBOpenReadWrite), kTAVDBConstraint);
    // Comparing bytes is stricter than comparing rows: it would also show pages that were
    // rewritten with the same content.
    EXPECT_EQ(readFile(file()), before);
}

TEST_F(Schema, ForeignFilesAreRefusedAndNotTouched) {
    const auto expectRefused = [&](TAVDBWrapperStatus status) {
        const std::string before = readFile(file());
        EXPECT_EQ(tryToOpen(kDBOpenReadWrite), status);
        EXPECT_EQ(tryToOpen(kDBOpenReadOnly), status);
        EXPECT_EQ(readFile(file()), before);
    };
    sql(kVersion1 + kVersion1Row);
    // The current version is 2, so 3 is too new and -1 lies below version 1. Both are refused as a
    // plain failure, by readers and writers alike.
    for (const std::string version : {"3", "-1"}) {
        sql("UPDATE tav_meta SET Value = " + version);
        expectRefused(kTAVDBFailure);
    }

    // With SQLite's usual page size of 4096, this keeps the first page with its valid header and
    // 904 bytes of the second. The file still looks like a database but has lost its other pages.
    std::filesystem::resize_file(file(), 5000);
    expectRefused(kTAVDBCorrupt);

    // Random bytes do not begin with SQLite's header, so the file is no database at all, which has
    // a status of its own.
    writeFile(file(), randomBytes(5000));
    expectRefused(kTAVDBIOError);
}

TEST_F(Schema, ACommitThatAReaderBlocksIsAFailureAndIsRolledBack) {
    // The first content leaves a database without tables, to be set up from nothing; the second
    // one needs an upgrade. Both ways end in a commit, which the reader blocks.
    for (const std::string& content : {std::string("PRAGMA user_version = 0"), kVersion1 + kVersion1Row}) {
        sql(content);
        const std::string before = sql(".dump");
        // BEGIN alone takes no lock, the SELECT does. A writer can prepare its changes beside this
        // shared lock but needs the file to itself to commit them.
        auto reader = rival("BEGIN; SELECT * FROM sqlite_master");
        LogCapture log;
        // The wrapper is used directly, without a session, so that a logger can be attached before
        // the file is opened and the SQLite error read afterwards.
        TAVSqliteWrapper database(std::chrono::milliseconds(1));
        database.setIXELLogger(&log);

        EXPECT_FALSE(database.initWithDBPath(file().c_str(), TAVDBOpenMode::ReadWrite));
        EXPECT_EQ(database.getLastSqliteError(), SQLITE_BUSY);
        EXPECT_THAT(log.text(), HasSubstr("to END transaction END TRANSACTION "));

        reader.reset();
        EXPECT_EQ(sql(".dump"), before);
    }
}

}  // namespace
}  // namespace test
