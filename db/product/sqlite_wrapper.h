#pragma once

#include <chrono>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "db/product/result_set.h"
#include "db/product/session_log.h"
#include "db/product/sql_text.h"
#include "util/sqlite/handles.h"

namespace TAVWrapper {

enum class TAVDBOpenMode : int { ReadOnly = 0, ReadWrite = 1 };
enum class TAVSqliteSortOrder : int { Ascending = 1, Descending = 2 };

// How long each of a statement's six attempts waits for another connection's lock.
inline constexpr std::chrono::milliseconds kBusyTimeout{1000};

// One connection to the product database, for one thread at a time. When an operation answers false because
// SQLite failed, `getLastSqliteError` has the code. Values in maps and lists must be escaped already.
class TAVSqliteWrapper {
public:
    // Called for each column of each row, with an empty value for NULL. `column` is 0 when a row begins.
    using ValueCallback = std::function<void(int column, const char* name, const char* value)>;

    explicit TAVSqliteWrapper(std::chrono::milliseconds busyTimeout = kBusyTimeout)
        : busyTimeout_(busyTimeout) {}
    TAVSqliteWrapper(const TAVSqliteWrapper&) = delete;
    TAVSqliteWrapper& operator=(const TAVSqliteWrapper&) = delete;
    ~TAVSqliteWrapper() { closeDB(); }

    void setIXELLogger(ixel::AbstractLogger* logger) { log_ = SessionLog(logger); }
    int getLastSqliteError() const { return lastResult_; }
    void setLastSqliteError(int code) { lastResult_ = code; }
    // The errno behind the last result where it was a failure to reach the file, else 0. SQLite keeps none
    // for a full disk or for memory that it could not get, which are told by their result alone.
    int getLastSystemError() const;

    // Opens the file and creates or upgrades its schema. Even after a failure the wrapper counts as
    // initialized, and cannot be opened again, until `closeDB`.
    bool initWithDBPath(const char* path, TAVDBOpenMode mode);
    bool isInitialized() const { return connection_ != nullptr; }

    // Opens the last path again.
    bool openDB(TAVDBOpenMode mode);

    // Rolls back an open transaction. A file that this open created stays, even if it holds no data: another
    // process may have opened it meanwhile, and would lose what it writes there.
    bool closeDB();

    bool beginTransction(const std::string& name);
    bool endTransaction(const std::string& name);
    bool rolebackTransaction(const std::string& name);

    bool executeGeneralSQLQueryWithCallbackAndContext(const std::string& sql, const ValueCallback& callback);
    bool executeGeneralSQLQuery(const std::string& sql);
    bool executeGeneralSQLQueryWithLog(const std::string& sql) { return executeGeneralSQLQuery(sql); }

    // Writes. An empty map is refused.

    bool insertRecordWithMapIntoTable(const ColumnMap& map, const char* table);
    bool insertOrReplaceRecordWithMapIntoTable(const ColumnMap& map, const char* table);
    bool deleteRecordWithMapFromDb(const ColumnMap& map, const char* table);

    // Reads. An empty map selects every row. A result set receives the columns that it names. An `out` map
    // receives the last row's values for the keys that it already holds.

    bool getResultSetFromTableWithMapAndPredicates(const ColumnMap& map, Predicates predicates,
                                                   const char* table, ResultSet& result);
    bool getResultSetFromTableWithMapAndPredicatesOrderBy(const ColumnMap& map, Predicates predicates,
                                                          const char* table, const char* orderBy,
                                                          TAVSqliteSortOrder order, ResultSet& result);
    bool getMapValuesWithMapAndPredicatesFromTable(const ColumnMap& map, Predicates predicates,
                                                   const char* table, ColumnMap& out);
    bool getNumberOfRowsWithMapInTable(const ColumnMap& map, const char* table, int& count);

    // Compares `field` with each of `values`. Only the first form takes more values than SQLite allows in one
    // condition, and only with the conjunction " OR " does that mean the same.
    bool getMapValuesWithStringsAndPredicatesFromTableForField(const std::vector<std::string>& values,
                                                               Predicates predicates, const char* table,
                                                               const char* field, ColumnMap& out);
    bool getMapValuesWithStringsAndPredicatesFromTableForField(std::span<const char* const> values,
                                                               Predicates predicates, const char* table,
                                                               const char* field, ColumnMap& out);

    // The number of tables and indexes, and whether there is any.
    bool getTableCount(int& count);
    bool isTAVDbUpToDate();

    // The schema. Creating it and each step of an upgrade happen entirely or not at all. A file of an unknown
    // version is refused.

    bool createOrUpdateTAVDbSchema();
    bool createCompleteTAVDataBase();
    bool getTAVDbSchemaVersion(int& version, int& compatibilityVersion);
    bool updateTAVDbSchema();
    bool upgradeSchemaToLatestVersion(int fromVersion);
    bool updateCurrentVersion();

private:
    struct SchemaTransaction;
    using StatementFailed = ixel::LogFormat<std::string>;

    bool connect(TAVDBOpenMode mode);

    // Runs a statement, and logs it if it fails.
    bool run(const std::string& sql, ixel::Log_Level level, StatementFailed message,
             const ValueCallback& callback = {});
    bool canRead(const char* table) const;
    bool canWrite(const ColumnMap& map, const char* table) const;

    // Commits what `changes` did, or rolls it back and keeps the failure as the last result.
    bool changeSchema(const SchemaTransaction& transaction, const std::function<bool()>& changes);
    bool upgradeByOneVersion(int version);

    const std::chrono::milliseconds busyTimeout_;
    IXELUtils::sqlite::Connection connection_;
    int lastResult_ = SQLITE_OK;
    bool createdFile_ = false;
    std::string path_;
    SessionLog log_;
};

}  // namespace TAVWrapper
