/*
 * Checks a SQL wrapper through its public calls. A fixture opens a database file, fills table `t`
 * with three rows, and only then connects a log, so each test starts from the same rows and an
 * empty log. Reads are checked by the values they fill in, writes by reading the table back with
 * `sql`, and refusals also by the lines they log.
 */
#include "db/product/sqlite_wrapper.h"

#include "database_test.h"
#include "tests/support/log_capture.h"

namespace test {
namespace {

using namespace TAVWrapper;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Pair;

class SqliteWrapper : public DatabaseTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(database.initWithDBPath(file().c_str(), TAVDBOpenMode::ReadWrite));
        ASSERT_TRUE(
            database.executeGeneralSQLQuery("CREATE TABLE t (Id TEXT PRIMARY KEY, Name); INSERT INTO t "
                                            "VALUES ('1', 'b'), ('2', NULL), ('990', 'c')"));
        database.setIXELLogger(&log);
    }

    // Declared before the wrapper and so destroyed after it, because the wrapper is given its
    // address.
    LogCapture log;
    TAVSqliteWrapper database;
};

TEST_F(SqliteWrapper, ReadsFillSetsMapsAndCounts) {
    ResultSet rows({"Name", "Id"});
    EXPECT_TRUE(database.getResultSetFromTableWithMapAndPredicatesOrderBy(
        {{"Id", "2"}, {"Name", "b"}}, {" == ", " OR "}, "t", "Id", TAVSqliteSortOrder::Descending, rows));
    // Values follow the order of the requested columns, Name before Id, and the descending sort
    // puts Id 2 ahead of Id 1.
    EXPECT_THAT(rows.records(), ElementsAre(ElementsAre("", "2"), ElementsAre("b", "1")));

    ResultSet noColumns({});
    // Without conditions every row matches, and the rows are counted even though no column was
    // asked for.
    EXPECT_TRUE(database.getResultSetFromTableWithMapAndPredicates({}, {}, "t", noColumns));
    EXPECT_EQ(noColumns.getNumberOfRows(), 3);

    // The keys choose what is read. `Other` is no column of `t`, so its value has to survive the
    // call.
    ColumnMap values{{"Name", ""}, {"Other", "kept"}};
    EXPECT_TRUE(database.getMapValuesWithMapAndPredicatesFromTable({{"Id", "1"}}, {}, "t", values));
    EXPECT_THAT(values, ElementsAre(Pair("Name", "b"), Pair("Other", "kept")));

    int count = 0;
    EXPECT_TRUE(database.getNumberOfRowsWithMapInTable({{"Name", "c"}}, "t", count));
    EXPECT_EQ(count, 1);
}

TEST_F(SqliteWrapper, ALookupTakesMoreValuesThanOneConditionCanHold) {
    // SQLite limits the depth of an expression, by default to 1000, so 2500 comparisons joined by
    // OR can't go into one statement.
    std::vector<std::string> ids(2500, "none");
    // The only match is tried at both ends and at two neighbouring places inside, so that no part
    // of the list is skipped.
    for (const size_t place : {0, 989, 990, 2499}) {
        ids[place] = "990";
        ColumnMap found{{"Name", ""}};
        EXPECT_TRUE(database.getMapValuesWithStringsAndPredicatesFromTableForField(ids, {" == ", " OR "}, "t",
                                                                                   "Id", found));
        EXPECT_EQ(found["Name"], "c") << place;
        ids[place] = "none";
    }

    // Plain C strings are accepted too, and a first value that matches nothing doesn't end the
    // search.
    const char* const few[] = {"none", "1"};
    ColumnMap found{{"Name", ""}};
    EXPECT_TRUE(database.getMapValuesWithStringsAndPredicatesFromTableForField(few, {" == ", " OR "}, "t",
                                                                               "Id", found));
    EXPECT_EQ(found["Name"], "b");
}

TEST_F(SqliteWrapper, RefusedAndFailedWritesAreLoggedAndChangeNothing) {
    EXPECT_FALSE(database.deleteRecordWithMapFromDb({}, "t"));
    EXPECT_FALSE(database.deleteRecordWithMapFromDb({{"Id", "1"}}, nullptr));
    // The caller doubles the quote, since the logged query shows the value unchanged. Id 1 exists
    // already, so the primary key refuses the row.
    EXPECT_FALSE(database.insertRecordWithMapIntoTable({{"Name", "it''s"}, {"Id", "1"}}, "t"));

    EXPECT_EQ(database.getLastSqliteError(), SQLITE_CONSTRAINT);
    EXPECT_EQ(sql("SELECT * FROM t"), "1|b\n2|\n990|c\n");
    // Each refused delete logs one line, while the failed insert logs two: SQLite's message, then
    // the query with its columns in key order.
    EXPECT_THAT(
        log.lines(),
        ElementsAre(
            HasSubstr("map size is less than zero"), HasSubstr("map or table name is null"),
            HasSubstr("error : UNIQUE constraint failed"),
            HasSubstr("Failed to execute insert query INSERT INTO t( Id, Name ) VALUES ( '1', 'it''s' )")));
}

TEST_F(SqliteWrapper, ATransactionNameIsNeverAStatement) {
    // The quote would end a quoted name, and the rest would then run as a statement that drops the
    // table.
    const std::string name = "x\"; DROP TABLE t; --";
    EXPECT_TRUE(database.beginTransction(name));
    EXPECT_TRUE(database.deleteRecordWithMapFromDb({{"Id", "1"}}, "t"));
    EXPECT_TRUE(database.rolebackTransaction(name));
    EXPECT_TRUE(database.beginTransction(name));
    EXPECT_TRUE(database.deleteRecordWithMapFromDb({{"Id", "2"}}, "t"));
    EXPECT_TRUE(database.endTransaction(name));
    // Row 1 came back with the rollback, and only the removal of row 2 was kept.
    EXPECT_EQ(sql("SELECT Id FROM t"), "1\n990\n");
}

TEST_F(SqliteWrapper, ReopensItsLastPathOnlyWhenClosed) {
    ASSERT_TRUE(database.beginTransction("keep") && database.endTransaction("keep"));
    // `openDB` takes no path but reuses the one from `initWithDBPath`, and it refuses while the
    // database is still open.
    EXPECT_FALSE(database.openDB(TAVDBOpenMode::ReadOnly));
    EXPECT_TRUE(database.closeDB());
    EXPECT_FALSE(database.isTAVDbUpToDate());
    EXPECT_TRUE(database.openDB(TAVDBOpenMode::ReadOnly));
    EXPECT_TRUE(database.isTAVDbUpToDate());

    // A new wrapper has no earlier path to go back to.
    EXPECT_FALSE(TAVSqliteWrapper().openDB(TAVDBOpenMode::ReadWrite));
    EXPECT_FALSE(TAVSqliteWrapper().initWithDBPath("", TAVDBOpenMode::ReadWrite));
}

}  // namespace
}  // namespace test
