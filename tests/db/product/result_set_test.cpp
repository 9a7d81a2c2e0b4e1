/*
 * Checks an in-memory table of text rows under fixed column names: which records and positions it
 * refuses, and how reading by name treats repeated columns and output that already holds
 * something.
 */
#include "db/product/result_set.h"

#include <gmock/gmock.h>

namespace TAVWrapper {
namespace {

using testing::ElementsAre;
using testing::Pair;

TEST(ResultSet, RefusesWhatLiesOutsideIt) {
    ResultSet set({"A", "B"});
    ASSERT_TRUE(set.addRecord({"1", "2"}));
    EXPECT_FALSE(set.addRecord({"1"}));
    EXPECT_FALSE(set.addRecord({"1", "2", "3"}));

    std::string value = "untouched";
    // With one row and two columns, each pair lies just outside one edge: row -1, row 1, column -1
    // and column 2.
    for (const auto& [row, column] : {std::pair{-1, 0}, {1, 0}, {0, -1}, {0, 2}}) {
        EXPECT_FALSE(set.getValueAtRowAndColumn(row, column, value));
        EXPECT_FALSE(set.setValueAtRowAndColumn(row, column, "x"));
    }
    // Column names are case-sensitive, so "a" does not find "A".
    EXPECT_FALSE(set.getValueForKeyAtRow("a", 0, value));
    EXPECT_EQ(value, "untouched");

    ResultSet::Record record;
    EXPECT_FALSE(set.getRecordAtIndex(1, record));
    EXPECT_TRUE(set.getRecordAtIndex(0, record));
    EXPECT_THAT(record, ElementsAre("1", "2"));
}

TEST(ResultSet, ReadingByNameTakesTheFirstColumnAndAddsToTheOutput) {
    ResultSet set({"A", "B", "A"});
    set.addRecord({"1", "2", "3"});
    // addNewRecord returns the index of the row it adds, here 1, which is filled straight away.
    EXPECT_TRUE(set.setValueForKeyAtRow("A", set.addNewRecord(), "4"));

    std::vector<std::string> values{"earlier"};
    EXPECT_TRUE(set.getColumnValues("A", values));
    // Row 0 gives "1" from the first A column, not "3" from the second.
    EXPECT_THAT(values, ElementsAre("earlier", "1", "4"));

    ResultSet::Entity entity{{"B", "earlier"}};
    EXPECT_TRUE(set.getEntityAtRow(0, entity));
    // Entries already present win: B keeps "earlier" instead of taking "2".
    EXPECT_THAT(entity, ElementsAre(Pair("A", "1"), Pair("B", "earlier")));
}

}  // namespace
}  // namespace TAVWrapper
