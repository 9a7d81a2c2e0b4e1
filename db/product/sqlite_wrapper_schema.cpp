/*
 * Brings a TAV database to the current schema: a database without objects gets all tables at once,
 * an older one is taken up step by step, and a version outside the known range is refused. Each
 * change goes through changeSchema, which wraps it in a transaction. The methods share
 * lastResult_, an SQLite result code on which callers branch after a false return, so a method
 * that fails must leave there the code that explains the failure.
 */
#include <algorithm>
#include <cstdlib>

#include "db/product/schema.h"
#include "db/product/sqlite_wrapper.h"

namespace TAVWrapper {
namespace {

using ixel::Log_Level;

constexpr const char* kCreateTransaction = R"("CREATE DB")";
constexpr const char* kVersionKey = "schema_version";
constexpr const char* kCompatibilityKey = "schema_compatibility_version";

}  // namespace

// quotedName goes into the SQL as it stands, so a name with a space must carry its own double
// quotes. An empty text gives a transaction without a name.
struct TAVSqliteWrapper::SchemaTransaction {
    const char* quotedName;
    Log_Level level;
    StatementFailed beginFailed;
    StatementFailed endFailed;
    StatementFailed rollbackFailed;
};

// Returns true only when the changes and END both succeed. `changes` must answer false on failure
// and must not end the transaction itself.
bool TAVSqliteWrapper::changeSchema(const SchemaTransaction& transaction,
                                    const std::function<bool()>& changes) {
    const auto control = [&](const std::string& verb, StatementFailed message) {
        return run(verb + " TRANSACTION " + transaction.quotedName, transaction.level, message);
    };
    // A failed BEGIN opened nothing, so there is no ROLLBACK and its own code stays in
    // lastResult_.
    if (!control("BEGIN", transaction.beginFailed)) return false;
    // A failed END, on a busy file for instance, can leave the transaction open, so it takes the
    // same way out as failed changes.
    if (changes() && control("END", transaction.endFailed)) return true;

    // The code is kept across ROLLBACK, whose own result would hide why the changes failed.
    // createOrUpdateTAVDbSchema and updateTAVDbSchema both test it.
    const int failure = lastResult_;
    control("ROLLBACK", transaction.rollbackFailed);
    lastResult_ = failure;
    return false;
}

bool TAVSqliteWrapper::createOrUpdateTAVDbSchema() {
    int objects = 0;
    if (!getTableCount(objects)) return false;
    if (objects == 0 ? createCompleteTAVDataBase() : updateTAVDbSchema()) return true;
    if (lastResult_ != SQLITE_ERROR) return false;

    // The statements also fail when another connection has just done the same work.
    int version = schema::kUnversioned;
    int compatibilityVersion = 0;
    if (getTAVDbSchemaVersion(version, compatibilityVersion) && version == schema::kVersion) return true;
    // Reading the version may have replaced the code, so the one established by the test above is
    // put back.
    lastResult_ = SQLITE_ERROR;
    return false;
}

bool TAVSqliteWrapper::createCompleteTAVDataBase() {
    constexpr SchemaTransaction kTransaction{
        kCreateTransaction,
        Log_Level::Fatal,
        "ERROR Failed to begin transaction %s",
        "ERROR Failed to END transaction %s",
        "ERROR Failed to ROLEBACK transaction %s",
    };
    const auto create = [&](const schema::Table& table) {
        return executeGeneralSQLQuery(table.createStatement());
    };
    const bool created = changeSchema(kTransaction, [&] {
        // The first failure stops the chain. The version rows come last, since their table must
        // exist by then.
        return std::ranges::all_of(schema::kDataTables, create) && create(schema::kVersions) &&
               updateCurrentVersion();
    });
    if (created) log_.info("successfully created the TAV table schemas");
    return created;
}

bool TAVSqliteWrapper::getTAVDbSchemaVersion(int& version, int& compatibilityVersion) {
    if (!executeGeneralSQLQuery("select count(*) from tav_meta")) {
        // Only a missing table means an old file; a busy or damaged one must not be upgraded.
        if (lastResult_ != SQLITE_ERROR) return false;
        log_.info("Could not get TAVDb SchemaVersion from current tav db, so tring to update the schema");
        version = compatibilityVersion = schema::kUnversioned;
        return true;
    }

    // A missing row leaves the value read before it.
    ColumnMap row{{"Value", ""}};
    const auto read = [&](const char* key, int& number) {
        if (!getMapValuesWithMapAndPredicatesFromTable({{"Key", key}}, {}, schema::kVersions.name, row)) {
            log_.error("Error get %s  from the tav_meta table", key);
            return false;
        }
        number = std::atoi(row["Value"].c_str());
        return true;
    };
    // The order counts because both reads share `row`: with a schema_version of 3 and no
    // compatibility row, both numbers become 3.
    return read(kVersionKey, version) && read(kCompatibilityKey, compatibilityVersion);
}

bool TAVSqliteWrapper::updateTAVDbSchema() {
    int version = schema::kUnversioned;
    int compatibilityVersion = 0;
    if (!getTAVDbSchemaVersion(version, compatibilityVersion)) {
        log_.error("Failed to get the database schema version");
        return false;
    }
    if (version == schema::kVersion) {
        log_.info("TAV DB Schema is up to date. Current schema version is %d", version);
        return true;
    }

    if (version == schema::kUnversioned) {
        constexpr SchemaTransaction kTransaction{
            kCreateTransaction,
            Log_Level::Error,
            "ERROR Faild to begin transaction %s",
            "ERROR Faild to END transaction %s",
            "ERROR Faild to ROLEBACK transaction %s",
        };
        // The table is made before the upgrade steps because each of them writes to it through
        // updateCurrentVersion.
        const bool created = changeSchema(
            kTransaction, [&] { return executeGeneralSQLQuery(schema::kVersions.createStatement()); });
        // SQLITE_ERROR: the table is there already, without its rows.
        if (!created && lastResult_ != SQLITE_ERROR) return false;
    }
    if (!upgradeSchemaToLatestVersion(version)) return false;
    log_.info("SUCCESS Created Tables");
    return true;
}

bool TAVSqliteWrapper::upgradeSchemaToLatestVersion(int fromVersion) {
    if (fromVersion < schema::kUnversioned || fromVersion > schema::kVersion) {
        // With a code other than SQLITE_ERROR, createOrUpdateTAVDbSchema gives up at once instead
        // of reading the version again.
        lastResult_ = SQLITE_MISMATCH;
        return false;
    }
    // A step goes by the version it starts from: if kVersion were 4, a file at 2 would run steps 2
    // and 3.
    for (int version = std::max(fromVersion, schema::kFirstVersion); version < schema::kVersion; ++version) {
        if (!upgradeByOneVersion(version)) return false;
    }
    return true;
}

bool TAVSqliteWrapper::upgradeByOneVersion(int version) {
    constexpr SchemaTransaction kTransaction{
        "",
        Log_Level::Error,
        "ERROR Failed to begin transaction %s",
        "ERROR Faild to END transaction %s",
        "ERROR Faild to ROLLBACK transaction %s",
    };
    // A false answer from these changes makes changeSchema roll back the statements that have
    // already run.
    return changeSchema(kTransaction, [&] {
        for (const std::string& statement : schema::upgradeStatements(version)) {
            if (!run(statement, Log_Level::Error, "ERROR Faild to execute %s")) return false;
        }
        if (updateCurrentVersion()) return true;
        log_.error("ERROR Faild to update current version");
        return false;
    });
}

bool TAVSqliteWrapper::updateCurrentVersion() {
    const auto write = [&](const char* key, int number) {
        return insertOrReplaceRecordWithMapIntoTable({{"Key", key}, {"Value", std::to_string(number)}},
                                                     schema::kVersions.name);
    };
    return write(kVersionKey, schema::kVersion) && write(kCompatibilityKey, schema::kCompatibilityVersion);
}

}  // namespace TAVWrapper
