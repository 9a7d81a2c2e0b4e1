#include "db/store/connection.h"

#include <sys/stat.h>

#include <chrono>

#include "db/store/files.h"

namespace Mirti {
namespace {

constexpr std::chrono::milliseconds kBusyTimeout{2000};

// SQLite's usual access to files, less the files that someone else could steer it to.
class WaryVfs {
public:
    static const char* name() {
        static WaryVfs registered;
        return registered.vfs_.zName;
    }

private:
    WaryVfs() : vfs_(*usual()) {
        vfs_.zName = "nbtav-store";
        vfs_.xOpen = openFile;
        sqlite3_vfs_register(&vfs_, /*makeDflt=*/0);
    }
    ~WaryVfs() { sqlite3_vfs_unregister(&vfs_); }

    static sqlite3_vfs* usual() { return sqlite3_vfs_find("unix"); }

    // A journal can name any path as its super-journal, which SQLite opens and then deletes; no transaction
    // of ours has one. A pipe in the place of a journal would block the open for ever, and a hard link would
    // have root write through it to another file.
    static int openFile(sqlite3_vfs*, const char* path, sqlite3_file* file, int flags, int* outFlags) {
        struct stat status {};
        const bool irregular = path && lstat(path, &status) == 0 && !isSoleRegularFile(status);
        if (irregular || (flags & SQLITE_OPEN_SUPER_JOURNAL)) {
            file->pMethods = nullptr;
            return SQLITE_CANTOPEN;
        }
        sqlite3_vfs* const vfs = usual();
        return vfs->xOpen(vfs, path, file, flags, outFlags);
    }

    sqlite3_vfs vfs_;
};

}  // namespace

MirtiStatus connect(const std::string& path, int openFlags, IXELUtils::sqlite::Connection& connection) {
    int result = IXELUtils::sqlite::open(path, openFlags, connection, WaryVfs::name());
    if (result == SQLITE_OK) result = sqlite3_busy_timeout(connection.get(), kBusyTimeout.count());

    // No schema has a view, and one that stands in for a table need never end.
    if (result == SQLITE_OK) {
        result = sqlite3_db_config(connection.get(), SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
    }
    if (result != SQLITE_OK) connection.reset();
    return mirtiSQLiteErrorMap(result);
}

}  // namespace Mirti
