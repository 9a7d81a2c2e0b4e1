#include "db/store/connection.h"

#include <chrono>

#include "platform/database_open.h"

namespace Mirti {
namespace {

constexpr std::chrono::milliseconds kBusyTimeout{2000};

int configure(sqlite3* connection) {
    // No schema has a view, and one that stands in for a table need never end. Triggers and the rest of the
    // schema run only what is harmless, and no statement may write into the file beneath SQLite.
    for (const auto& [option, value] :
         {std::pair{SQLITE_DBCONFIG_ENABLE_VIEW, 0}, std::pair{SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0},
          std::pair{SQLITE_DBCONFIG_DEFENSIVE, 1}}) {
        if (const int result = sqlite3_db_config(connection, option, value, nullptr); result != SQLITE_OK) {
            return result;
        }
    }
    return SQLITE_OK;
}

}  // namespace

MirtiStatus connect(const std::string& path, int openFlags, Owner owner,
                    IXELUtils::sqlite::Connection& connection) {
    using platform::DatabaseFiles;
    const DatabaseFiles files =
        owner == Owner::Trusted ? DatabaseFiles::CheckedAndTrusted : DatabaseFiles::Checked;
    int result = IXELUtils::sqlite::open(path, openFlags, connection, files);
    if (result == SQLITE_OK) result = sqlite3_busy_timeout(connection.get(), kBusyTimeout.count());
    if (result == SQLITE_OK) result = configure(connection.get());
    if (result != SQLITE_OK) connection.reset();
    return mirtiSQLiteErrorMap(result);
}

MirtiStatus makeCommitsDurable(sqlite3* connection) {
    // In rollback-journal mode the journal's removal is the commit, and only EXTRA flushes the folder after
    // it.
    return mirtiSQLiteErrorMap(
        sqlite3_exec(connection, "PRAGMA synchronous = EXTRA", nullptr, nullptr, nullptr));
}

}  // namespace Mirti
