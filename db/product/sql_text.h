#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

// Builders of statement texts. They put values between single quotes as they are: whoever fills a map passes
// each value from outside through `escapeSpecialCharacters`, once.
namespace TAVWrapper {

// Column name to value. Statements list their columns and conditions in the map's order.
using ColumnMap = std::map<std::string, std::string>;

// Both include their blanks.
struct Predicates {
    const char* comparison = " == ";
    const char* conjunction = " AND ";
};

// Doubles every single quote.
std::string escapeSpecialCharacters(std::string value);

// Any text as one double-quoted name.
std::string quoteName(std::string name);

// "A == '1'"
std::string constructCondition(const std::string& column, const char* comparison, const std::string& value);

// "( A, B ) VALUES ( '1', '2' )"
std::string constructInssertStringFromMap(const ColumnMap& map);

// `verb`, which ends in a blank, then "table( A, B ) VALUES ( '1', '2' )"
std::string constructInsertORReplaceRecordSQLQueryWithMapForTable(const ColumnMap& map, const char* table,
                                                                  const char* verb);

// " WHERE A == '1' AND B == '2'", or nothing for an empty map.
std::string constructWhereSQLQueryFromMapAndPredicates(const ColumnMap& map, Predicates predicates);
std::string constructWhereSQLQueryFromMap(const ColumnMap& map);

// " A, B ", or " * " for no columns.
std::string constructSelectStringFromMap(const std::vector<std::string>& columns);

}  // namespace TAVWrapper
