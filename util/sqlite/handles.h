#pragma once

#include <sqlite3.h>

#include <string>

#include "platform/database_open.h"
#include "platform/handles.h"

namespace IXELUtils::sqlite {

// Closing rolls back a transaction that is still open.
using Connection = platform::Handle<sqlite3, sqlite3_close_v2>;
using Statement = platform::Handle<sqlite3_stmt, sqlite3_finalize>;

// A text that SQLite allocated: an error message, or the result of sqlite3_mprintf.
using Text = platform::Handle<char, sqlite3_free>;

// Answers SQLite's result code. `connection` is usually set even after a failure, and is then good only for
// closing. An empty path, which SQLite would take for a temporary database, cannot be opened, and no link at
// the database's own name is followed.
inline int open(const std::string& path, int flags, Connection& connection,
                platform::DatabaseFiles files = platform::DatabaseFiles::AsSQLiteOpensThem) {
    sqlite3* handle = nullptr;
    const int result = platform::openDatabase(path, flags, &handle, files);
    connection.reset(handle);
    return result;
}

}  // namespace IXELUtils::sqlite
