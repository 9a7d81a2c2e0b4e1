#include "db/store/connection.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include "db/store/files.h"

namespace Mirti {
namespace {

constexpr std::chrono::milliseconds kBusyTimeout{2000};

// Whether each open of SQLite's that this thread makes now is checked, and how.
enum class Check { None, File, FileAndOwner };
thread_local Check openCheck = Check::None;

// Of the database that `connect` opens on this thread.
thread_local Owner mainFileOwner = Owner::Anyone;

// SQLite's usual access to files, less the files that someone else could steer it to.
class WaryVfs {
public:
    static const char* name() {
        static WaryVfs registered;
        return registered.vfs_.zName;
    }

private:
    using OpenCall = int (*)(const char*, int, int);

    WaryVfs() : vfs_(*usual()) {
        vfs_.zName = "nbtav-store";
        vfs_.xOpen = openFile;
        usualOpen_ = reinterpret_cast<OpenCall>(vfs_.xGetSystemCall(&vfs_, "open"));
        vfs_.xSetSystemCall(&vfs_, "open", reinterpret_cast<sqlite3_syscall_ptr>(checkedOpen));
        sqlite3_vfs_register(&vfs_, /*makeDflt=*/0);
    }
    ~WaryVfs() {
        sqlite3_vfs_unregister(&vfs_);
        vfs_.xSetSystemCall(&vfs_, "open", reinterpret_cast<sqlite3_syscall_ptr>(usualOpen_));
    }

    static sqlite3_vfs* usual() { return sqlite3_vfs_find("unix"); }

    // A journal can name any path as its super-journal, which SQLite opens and then deletes; no transaction
    // of ours has one.
    static int openFile(sqlite3_vfs*, const char* path, sqlite3_file* file, int flags, int* outFlags) {
        if (flags & SQLITE_OPEN_SUPER_JOURNAL) {
            file->pMethods = nullptr;
            return SQLITE_CANTOPEN;
        }
        const bool checksOwner = (flags & SQLITE_OPEN_MAIN_DB) && mainFileOwner == Owner::Trusted;
        openCheck = checksOwner ? Check::FileAndOwner : Check::File;
        sqlite3_vfs* const vfs = usual();
        const int result = vfs->xOpen(vfs, path, file, flags, outFlags);
        openCheck = Check::None;
        return result;
    }

    // Takes the place of the system's open for the unix VFSes, which share it; only the opens of this VFS
    // are checked. A pipe in the place of a journal would block the open for ever, and a hard link would have
    // root write through it to another file.
    static int checkedOpen(const char* path, int flags, int mode) {
        if (openCheck == Check::None) return usualOpen_(path, flags, mode);
        const int fd = usualOpen_(path, flags | O_NOFOLLOW | O_NONBLOCK, mode);
        if (fd < 0) return fd;
        struct stat status {};
        const bool fits = fstat(fd, &status) == 0 && isSoleRegularFile(status) &&
                          (openCheck != Check::FileAndOwner || isTrustedOwner(status.st_uid)) &&
                          fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0;
        if (fits) return fd;
        close(fd);
        errno = EPERM;
        return -1;
    }

    sqlite3_vfs vfs_;
    static inline OpenCall usualOpen_ = nullptr;
};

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
    const char* const vfs = WaryVfs::name();
    mainFileOwner = owner;
    int result = IXELUtils::sqlite::open(path, openFlags | SQLITE_OPEN_NOFOLLOW, connection, vfs);
    mainFileOwner = Owner::Anyone;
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
