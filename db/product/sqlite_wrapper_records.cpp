#include <cstdlib>

#include "db/product/sqlite_wrapper.h"

namespace TAVWrapper {
namespace {

using ixel::Log_Level;
using ValueCallback = TAVSqliteWrapper::ValueCallback;

// SQLite refuses an expression that is more than 1000 levels deep.
constexpr size_t kValuesPerSelect = 990;

ValueCallback countInto(int& count) {
    return [&count](int, const char*, const char* value) { count = std::atoi(value); };
}

ValueCallback fill(ColumnMap& map) {
    return [&map](int, const char* name, const char* value) {
        if (const auto entry = map.find(name); entry != map.end()) entry->second = value;
    };
}

ValueCallback appendTo(ResultSet& result) {
    return [&result](int column, const char* name, const char* value) {
        if (column == 0) result.addNewRecord();
        result.setValueForKeyAtRow(name, result.getNumberOfRows() - 1, value);
    };
}

// One SELECT for each `batchSize` values, joined by UNION.
template <class Values>
std::string selectMatching(const Values& values, size_t batchSize, Predicates predicates, const char* table,
                           const char* field) {
    std::string sql;
    for (size_t i = 0; i < values.size(); ++i) {
        if (i % batchSize == 0) {
            sql += std::string(i == 0 ? "" : " UNION ") + "SELECT * FROM " + table + " WHERE ";
        } else {
            sql += predicates.conjunction;
        }
        sql += constructCondition(field, predicates.comparison, values[i]);
    }
    return sql;
}

}  // namespace

bool TAVSqliteWrapper::canRead(const char* table) const {
    if (!table) log_.error("ERROR insertRecordWithMapIntoTable invalid params: map or table name is null");
    return table != nullptr;
}

bool TAVSqliteWrapper::canWrite(const ColumnMap& map, const char* table) const {
    if (!canRead(table)) return false;
    if (map.empty()) {
        log_.error("ERROR insertRecordWithMapIntoTable invalid params: map size is less than zero");
    }
    return !map.empty();
}

bool TAVSqliteWrapper::insertRecordWithMapIntoTable(const ColumnMap& map, const char* table) {
    return canWrite(map, table) &&
           run(constructInsertORReplaceRecordSQLQueryWithMapForTable(map, table, "INSERT INTO "),
               Log_Level::Error, "ERROR Failed to execute insert query %s");
}

bool TAVSqliteWrapper::insertOrReplaceRecordWithMapIntoTable(const ColumnMap& map, const char* table) {
    if (!table) {
        log_.error("ERROR insertOrReplaceRecordWithMapIntoTable invalid params: map or table name is null");
        return false;
    }
    return canWrite(map, table) &&
           run(constructInsertORReplaceRecordSQLQueryWithMapForTable(map, table, "INSERT OR REPLACE INTO "),
               Log_Level::Error, "ERROR Failed to execute insert query <%s>");
}

bool TAVSqliteWrapper::deleteRecordWithMapFromDb(const ColumnMap& map, const char* table) {
    return canWrite(map, table) && run("DELETE FROM " + (table + constructWhereSQLQueryFromMap(map)),
                                       Log_Level::Error, "ERROR Failed to execute insert query %s");
}

bool TAVSqliteWrapper::getResultSetFromTableWithMapAndPredicates(const ColumnMap& map, Predicates predicates,
                                                                 const char* table, ResultSet& result) {
    return getResultSetFromTableWithMapAndPredicatesOrderBy(map, predicates, table, nullptr,
                                                            TAVSqliteSortOrder::Ascending, result);
}

bool TAVSqliteWrapper::getResultSetFromTableWithMapAndPredicatesOrderBy(
    const ColumnMap& map, Predicates predicates, const char* table, const char* orderBy,
    TAVSqliteSortOrder order, ResultSet& result) {
    std::string sql = "SELECT " + constructSelectStringFromMap(result.getColumnNames()) + " FROM " + table +
                      constructWhereSQLQueryFromMapAndPredicates(map, predicates);
    if (orderBy) {
        sql += std::string(" ORDER BY ") + orderBy +
               (order == TAVSqliteSortOrder::Descending ? " DESC " : " ASC ");
    }
    return executeGeneralSQLQueryWithCallbackAndContext(sql, appendTo(result));
}

bool TAVSqliteWrapper::getMapValuesWithMapAndPredicatesFromTable(const ColumnMap& map, Predicates predicates,
                                                                 const char* table, ColumnMap& out) {
    return canRead(table) &&
           run("SELECT * FROM " + (table + constructWhereSQLQueryFromMapAndPredicates(map, predicates)),
               Log_Level::Error, "ERROR Failed to execute insert query : %s", fill(out));
}

bool TAVSqliteWrapper::getNumberOfRowsWithMapInTable(const ColumnMap& map, const char* table, int& count) {
    return canRead(table) &&
           run("SELECT count(*) FROM " + (table + constructWhereSQLQueryFromMap(map)), Log_Level::Error,
               "ERROR Failed to execute getNumberOfRowsWithMapInTable query %s", countInto(count));
}

bool TAVSqliteWrapper::getMapValuesWithStringsAndPredicatesFromTableForField(
    const std::vector<std::string>& values, Predicates predicates, const char* table, const char* field,
    ColumnMap& out) {
    return values.empty() ||
           run(selectMatching(values, kValuesPerSelect, predicates, table, field), Log_Level::Error,
               "ERROR Failed to execute getMapValuesWithStringsAndPredicatesFromTableForField query %s",
               fill(out));
}

bool TAVSqliteWrapper::getMapValuesWithStringsAndPredicatesFromTableForField(
    std::span<const char* const> values, Predicates predicates, const char* table, const char* field,
    ColumnMap& out) {
    return values.empty() || run(selectMatching(values, values.size(), predicates, table, field),
                                 Log_Level::Error, "ERROR Failed to execute insert query %s", fill(out));
}

bool TAVSqliteWrapper::getTableCount(int& count) {
    return executeGeneralSQLQueryWithCallbackAndContext("select count(*) from sqlite_master",
                                                        countInto(count));
}

bool TAVSqliteWrapper::isTAVDbUpToDate() {
    int count = 0;
    return getTableCount(count) && count > 0;
}

}  // namespace TAVWrapper
