#pragma once

#include <sqlite3.h>

#include <atomic>

// Makes one statement of the library fail where its others succeed, without reaching into its connections.
namespace test {

// Every connection that the process opens while this lives has one of SQLite's limits lowered: a smaller
// SQLITE_LIMIT_LENGTH fails the read of a longer value, SQLITE_LIMIT_SQL_LENGTH a longer statement, and an
// SQLITE_LIMIT_ATTACHED of 0 the VACUUM, which attaches its copy. Connections opened before are unchanged.
// One at a time.
class SqliteLimit {
public:
    SqliteLimit(int limit, int value) {
        limit_ = limit;
        value_ = value;
        sqlite3_auto_extension(entryPoint());
    }
    SqliteLimit(const SqliteLimit&) = delete;
    SqliteLimit& operator=(const SqliteLimit&) = delete;
    ~SqliteLimit() { sqlite3_cancel_auto_extension(entryPoint()); }

private:
    static int apply(sqlite3* connection, char**, const sqlite3_api_routines*) {
        sqlite3_limit(connection, limit_, value_);
        return SQLITE_OK;
    }

    // SQLite takes every entry point in this one type and calls it with the arguments of `apply`.
    static void (*entryPoint())() { return reinterpret_cast<void (*)()>(&apply); }

    static inline std::atomic<int> limit_;
    static inline std::atomic<int> value_;
};

}  // namespace test
