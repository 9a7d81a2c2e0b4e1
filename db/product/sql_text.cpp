#include "db/product/sql_text.h"

#include "util/text/string_utils.h"

namespace TAVWrapper {
namespace {

std::string quoteValue(const std::string& value) {
    return "'" + value + "'";
}

}  // namespace

std::string escapeSpecialCharacters(std::string value) {
    StringUtils::Replace(value, "'", "''");
    return value;
}

std::string quoteName(std::string name) {
    StringUtils::Replace(name, "\"", "\"\"");
    return "\"" + name + "\"";
}

std::string constructCondition(const std::string& column, const char* comparison, const std::string& value) {
    return column + comparison + quoteValue(value);
}

std::string constructInssertStringFromMap(const ColumnMap& map) {
    std::vector<std::string> columns;
    std::vector<std::string> values;
    for (const auto& [column, value] : map) {
        columns.push_back(column);
        values.push_back(quoteValue(value));
    }
    return "( " + StringUtils::CombineStrings(columns, ", ") + " ) VALUES ( " +
           StringUtils::CombineStrings(values, ", ") + " )";
}

std::string constructInsertORReplaceRecordSQLQueryWithMapForTable(const ColumnMap& map, const char* table,
                                                                  const char* verb) {
    return std::string(verb) + table + constructInssertStringFromMap(map);
}

std::string constructWhereSQLQueryFromMapAndPredicates(const ColumnMap& map, Predicates predicates) {
    std::string text;
    for (const auto& [column, value] : map) {
        text += text.empty() ? " WHERE " : predicates.conjunction;
        text += constructCondition(column, predicates.comparison, value);
    }
    return text;
}

std::string constructWhereSQLQueryFromMap(const ColumnMap& map) {
    return constructWhereSQLQueryFromMapAndPredicates(map, {});
}

std::string constructSelectStringFromMap(const std::vector<std::string>& columns) {
    return columns.empty() ? " * " : " " + StringUtils::CombineStrings(columns, ", ") + " ";
}

}  // namespace TAVWrapper
