#include "db/store/status.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <utility>

namespace Mirti {
namespace {

using Mapping = std::pair<int, MirtiStatus>;

constexpr auto kStatuses = std::to_array<Mapping>({
    {SQLITE_OK, kMirtiSuccess},
    {SQLITE_ROW, kMirtiSuccess},
    {SQLITE_DONE, kMirtiSuccess},
    {SQLITE_PERM, kMirtiNoAccess},
    {SQLITE_READONLY, kMirtiNoAccess},
    {SQLITE_CANTOPEN, kMirtiNoAccess},
    {SQLITE_AUTH, kMirtiNoAccess},
    {SQLITE_BUSY, kMirtiBusy},
    {SQLITE_NOMEM, kMirtiOutOfMemory},
    {SQLITE_IOERR, kMirtiIOError},
    {SQLITE_CORRUPT, kMirtiIOError},
    {SQLITE_FULL, kMirtiIOError},
    {SQLITE_NOTADB, kMirtiIOError},
    {SQLITE_NOTFOUND, kMirtiNotFound},
    {SQLITE_EMPTY, kMirtiNotFound},
    {SQLITE_CONSTRAINT, kMirtiConstraint},
});

}  // namespace

MirtiStatus mirtiSQLiteErrorMap(int sqliteResult) {
    const auto found = std::ranges::find(kStatuses, sqliteResult, &Mapping::first);
    return found == kStatuses.end() ? kMirtiDatabaseError : found->second;
}

}  // namespace Mirti
