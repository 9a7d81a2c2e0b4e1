#include "platform/database_open.h"

#include <fcntl.h>
#include <linux/limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>

#include "platform/file_tree.h"
#include "platform/path_walk.h"
#include "platform/places.h"

namespace platform {
namespace {

// How each open of SQLite's that this thread makes now is checked.
thread_local DatabaseFiles openCheck = DatabaseFiles::AsSQLiteOpensThem;

// Of the database that openDatabase opens on this thread.
thread_local DatabaseFiles mainFileCheck = DatabaseFiles::AsSQLiteOpensThem;

// SQLite's usual access to files, less the files that someone else could steer it to.
class CheckedVfs {
public:
    static const char* name() {
        static CheckedVfs registered;
        return registered.vfs_.zName;
    }

private:
    using OpenCall = int (*)(const char*, int, int);

    CheckedVfs() : vfs_(*usual()) {
        vfs_.zName = "nbtav-checked";
        vfs_.xOpen = openFile;
        usualOpen_ = reinterpret_cast<OpenCall>(vfs_.xGetSystemCall(&vfs_, "open"));
        vfs_.xSetSystemCall(&vfs_, "open", reinterpret_cast<sqlite3_syscall_ptr>(checkedOpen));
        sqlite3_vfs_register(&vfs_, /*makeDflt=*/0);
    }
    ~CheckedVfs() {
        sqlite3_vfs_unregister(&vfs_);
        vfs_.xSetSystemCall(&vfs_, "open", reinterpret_cast<sqlite3_syscall_ptr>(usualOpen_));
    }

    static sqlite3_vfs* usual() { return sqlite3_vfs_find("unix"); }

    static int openFile(sqlite3_vfs*, const char* path, sqlite3_file* file, int flags, int* outFlags) {
        if (flags & SQLITE_OPEN_SUPER_JOURNAL) {
            file->pMethods = nullptr;
            return SQLITE_CANTOPEN;
        }
        openCheck = (flags & SQLITE_OPEN_MAIN_DB) ? mainFileCheck : DatabaseFiles::Checked;
        sqlite3_vfs* const vfs = usual();
        const int result = vfs->xOpen(vfs, path, file, flags, outFlags);
        openCheck = DatabaseFiles::AsSQLiteOpensThem;
        return result;
    }

    // Takes the place of the system's open for the unix VFSes, which share it; only the opens of this VFS
    // are checked. A pipe in the place of a journal would block the open for ever, and a hard link would have
    // root write through it to another file.
    static int checkedOpen(const char* path, int flags, int mode) {
        if (openCheck == DatabaseFiles::AsSQLiteOpensThem) return usualOpen_(path, flags, mode);
        const int fd = usualOpen_(path, flags | O_NOFOLLOW | O_NONBLOCK, mode);
        if (fd < 0) return fd;
        struct stat status {};
        const bool fits = fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_nlink == 1 &&
                          (openCheck != DatabaseFiles::CheckedAndTrusted || isTrustedOwner(status.st_uid)) &&
                          fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0;
        if (fits) return fd;
        close(fd);
        errno = EPERM;
        return -1;
    }

    sqlite3_vfs vfs_;
    static inline OpenCall usualOpen_ = nullptr;
};

}  // namespace

// SQLite refuses a link anywhere in the path that it is given, and the walk has already judged the links
// above.
std::optional<std::string> linkFreePath(const std::string& path) {
    const auto parent = reachParent(path);
    if (!parent) return std::nullopt;
    std::array<char, PATH_MAX> text;
    const std::string self = "/proc/self/fd/" + std::to_string(parent->fd.get());
    const ssize_t size = readlink(self.c_str(), text.data(), text.size());
    if (size <= 0 || static_cast<size_t>(size) == text.size() || text[0] != '/') return std::nullopt;
    return joinPath(std::string_view(text.data(), size), parent->name);
}

int openDatabase(const std::string& path, int flags, sqlite3** handle, DatabaseFiles files) {
    *handle = nullptr;
    const auto linkFree = path.empty() ? std::nullopt : linkFreePath(path);
    if (!linkFree) return SQLITE_CANTOPEN;
    const bool checked = files != DatabaseFiles::AsSQLiteOpensThem;
    mainFileCheck = files;
    const int result = sqlite3_open_v2(linkFree->c_str(), handle, flags | SQLITE_OPEN_NOFOLLOW,
                                       checked ? CheckedVfs::name() : nullptr);
    mainFileCheck = DatabaseFiles::AsSQLiteOpensThem;
    return result;
}

}  // namespace platform
