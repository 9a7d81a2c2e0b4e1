// Loaded with LD_PRELOAD: numbers the calls that change something below NBTAV_TEST_FAULT_BELOW (a name is
// below it when its path, or its descriptor's path, is), or those that only look, and lets one of them fail,
// as a failing machine would.
//
//   NBTAV_TEST_FAULT_CALLS  "reads" to number the calls that look (read, open, stat, list and readlink)
//                           rather than those that change something
//   NBTAV_TEST_FAULT_TRACE  a file that gets one line per numbered call: its number, its kind and its path
//                           below the folder
//   NBTAV_TEST_FAULT_SPARE  a text: calls on paths that hold it are neither numbered nor failed
//   NBTAV_TEST_FAULT_ONLY   a text: only calls on paths that hold it are numbered
//   NBTAV_TEST_FAULT_KIND   a kind: only calls of that kind are numbered, whether it looks or changes
//   NBTAV_TEST_FAULT_AT     the number of the call that fails; none when it is unset
//   NBTAV_TEST_FAULT        "kill" to die there by SIGKILL, "fill" to fill the volume there and let the call
//                           go on, else the errno that the call fails with
//   NBTAV_TEST_FAULT_FILL   for "fill": the file that takes what room the volume has left
//   NBTAV_TEST_FAULT_LASTS  "1": every numbered call after that one fails too, as on a volume that stays full
//                           or read-only
//   NBTAV_TEST_FAULT_THEN   a folder: after the failure, the process dies by SIGKILL as soon as it has
//                           removed something below it, a second fault while it deals with the first
//
// The kinds that change are flush, rename, unlink, create (an open that may create or change a file), write,
// folder, mode, owner, link, truncate, times and attribute; those that look are read, open (for reading
// only), stat, list (a folder's entries) and readlink. Calls inside the C library (fopen's own open, stdio's
// writes, stat's own fstatat) are not numbered.
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <pthread.h>
#include <signal.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdbool.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "../interposed_opens.h"

enum { kFill = -2, kNoFault = -1, kKill = 0 };

static pthread_once_t found = PTHREAD_ONCE_INIT;
static const char* below;
static const char* spare;
static const char* only;
static const char* onlyKind;
static long faultAt;
static int fault = kNoFault;
static bool lasts;
static const char* thenBelow;
static const char* filler;
static int trace = -1;
static atomic_long counted;
static atomic_bool faulted;
static bool numbersReads;

static int (*nextOpen)(const char*, int, ...);
static int (*nextOpenat)(int, const char*, int, ...);
static ssize_t (*nextWrite)(int, const void*, size_t);
static ssize_t (*nextPwrite)(int, const void*, size_t, off_t);
static int (*nextRename)(const char*, const char*);
static int (*nextRenameat)(int, const char*, int, const char*);
static int (*nextRenameat2)(int, const char*, int, const char*, unsigned);
static int (*nextUnlink)(const char*);
static int (*nextUnlinkat)(int, const char*, int);
static int (*nextRmdir)(const char*);
static int (*nextFsync)(int);
static int (*nextFdatasync)(int);
static int (*nextSyncfs)(int);
static int (*nextMkdir)(const char*, mode_t);
static int (*nextMkdirat)(int, const char*, mode_t);
static int (*nextFchmod)(int, mode_t);
static int (*nextFchmodat)(int, const char*, mode_t, int);
static int (*nextChmod)(const char*, mode_t);
static int (*nextFchown)(int, uid_t, gid_t);
static int (*nextFchownat)(int, const char*, uid_t, gid_t, int);
static int (*nextLchown)(const char*, uid_t, gid_t);
static int (*nextSymlinkat)(const char*, int, const char*);
static int (*nextSymlink)(const char*, const char*);
static int (*nextLinkat)(int, const char*, int, const char*, int);
static int (*nextLink)(const char*, const char*);
static int (*nextFtruncate)(int, off_t);
static int (*nextUtimensat)(int, const char*, const struct timespec[2], int);
static int (*nextFutimens)(int, const struct timespec[2]);
static int (*nextFsetxattr)(int, const char*, const void*, size_t, int);
static int (*nextSetxattr)(const char*, const char*, const void*, size_t, int);
static int (*nextLsetxattr)(const char*, const char*, const void*, size_t, int);
static ssize_t (*nextCopyFileRange)(int, off_t*, int, off_t*, size_t, unsigned);
static ssize_t (*nextRead)(int, void*, size_t);
static ssize_t (*nextPread)(int, void*, size_t, off_t);
static int (*nextStat)(const char*, struct stat*);
static int (*nextLstat)(const char*, struct stat*);
static int (*nextFstat)(int, struct stat*);
static int (*nextFstatat)(int, const char*, struct stat*, int);
static int (*nextStatx)(int, const char*, int, unsigned, struct statx*);
static struct dirent* (*nextReaddir)(DIR*);
static struct dirent64* (*nextReaddir64)(DIR*);
static ssize_t (*nextGetdents64)(int, void*, size_t);
static ssize_t (*nextReadlink)(const char*, char*, size_t);
static ssize_t (*nextReadlinkat)(int, const char*, char*, size_t);
static long (*nextSyscall)(long, ...);

static bool isRead(const char* kind) {
    static const char* const kReads[] = {"read", "open", "stat", "list", "readlink"};
    for (size_t at = 0; at < sizeof kReads / sizeof *kReads; ++at) {
        if (strcmp(kind, kReads[at]) == 0) return true;
    }
    return false;
}

#define FIND(name, variable) variable = (__typeof__(variable))dlsym(RTLD_NEXT, name)

static void findTheSystemsCalls(void) {
    FIND("open", nextOpen);
    FIND("openat", nextOpenat);
    FIND("write", nextWrite);
    FIND("pwrite64", nextPwrite);
    FIND("rename", nextRename);
    FIND("renameat", nextRenameat);
    FIND("renameat2", nextRenameat2);
    FIND("unlink", nextUnlink);
    FIND("unlinkat", nextUnlinkat);
    FIND("rmdir", nextRmdir);
    FIND("fsync", nextFsync);
    FIND("fdatasync", nextFdatasync);
    FIND("syncfs", nextSyncfs);
    FIND("mkdir", nextMkdir);
    FIND("mkdirat", nextMkdirat);
    FIND("fchmod", nextFchmod);
    FIND("fchmodat", nextFchmodat);
    FIND("chmod", nextChmod);
    FIND("fchown", nextFchown);
    FIND("fchownat", nextFchownat);
    FIND("lchown", nextLchown);
    FIND("symlinkat", nextSymlinkat);
    FIND("symlink", nextSymlink);
    FIND("linkat", nextLinkat);
    FIND("link", nextLink);
    FIND("ftruncate64", nextFtruncate);
    FIND("utimensat", nextUtimensat);
    FIND("futimens", nextFutimens);
    FIND("fsetxattr", nextFsetxattr);
    FIND("setxattr", nextSetxattr);
    FIND("lsetxattr", nextLsetxattr);
    FIND("copy_file_range", nextCopyFileRange);
    FIND("read", nextRead);
    FIND("pread64", nextPread);
    FIND("stat", nextStat);
    FIND("lstat", nextLstat);
    FIND("fstat", nextFstat);
    FIND("fstatat", nextFstatat);
    FIND("statx", nextStatx);
    FIND("readdir", nextReaddir);
    FIND("readdir64", nextReaddir64);
    FIND("getdents64", nextGetdents64);
    FIND("readlink", nextReadlink);
    FIND("readlinkat", nextReadlinkat);
    FIND("syscall", nextSyscall);

    below = getenv("NBTAV_TEST_FAULT_BELOW");
    spare = getenv("NBTAV_TEST_FAULT_SPARE");
    only = getenv("NBTAV_TEST_FAULT_ONLY");
    onlyKind = getenv("NBTAV_TEST_FAULT_KIND");
    const char* at = getenv("NBTAV_TEST_FAULT_AT");
    faultAt = at ? atol(at) : 0;
    const char* kind = getenv("NBTAV_TEST_FAULT");
    if (faultAt > 0 && kind) {
        fault = strcmp(kind, "kill") == 0 ? kKill : strcmp(kind, "fill") == 0 ? kFill : atoi(kind);
    }
    filler = getenv("NBTAV_TEST_FAULT_FILL");
    const char* calls = getenv("NBTAV_TEST_FAULT_CALLS");
    numbersReads = onlyKind ? isRead(onlyKind) : calls && strcmp(calls, "reads") == 0;
    const char* lasting = getenv("NBTAV_TEST_FAULT_LASTS");
    lasts = lasting && strcmp(lasting, "1") == 0;
    thenBelow = getenv("NBTAV_TEST_FAULT_THEN");
    const char* traceFile = getenv("NBTAV_TEST_FAULT_TRACE");
    if (traceFile) trace = nextOpen(traceFile, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
}

static bool liesIn(const char* path, const char* folder) {
    const size_t length = strlen(folder);
    return length > 0 && strncmp(path, folder, length) == 0 && (path[length] == '/' || path[length] == '\0');
}

static bool isBelow(const char* path) {
    if (spare && *spare && strstr(path, spare)) return false;
    if (only && *only && !strstr(path, only)) return false;
    return below && liesIn(path, below);
}

// A name given in a folder is known by its whole path; a descriptor alone by its own.
static bool lies(int folder, const char* name, char* whole, size_t room) {
    // A change by a descriptor's name in /proc is a change of the item that it leads to.
    static const char kDescriptors[] = "/proc/self/fd/";
    if (name && strncmp(name, kDescriptors, sizeof kDescriptors - 1) == 0) {
        const ssize_t size = nextReadlink(name, whole, room - 1);
        if (size < 0) return false;
        whole[size] = '\0';
        return isBelow(whole);
    }
    if (name && name[0] == '/') {
        snprintf(whole, room, "%s", name);
        return isBelow(name);
    }
    char link[32];
    snprintf(link, sizeof link, "/proc/self/fd/%d", folder);
    const ssize_t size = folder == AT_FDCWD ? (getcwd(whole, room) ? (ssize_t)strlen(whole) : -1)
                                            : nextReadlink(link, whole, room - 1);
    if (size < 0) return false;
    whole[size] = '\0';
    if (name && *name && (size_t)size + 1 + strlen(name) < room) {
        strcat(whole, "/");
        strcat(whole, name);
    }
    return isBelow(whole);
}

static void note(long number, const char* kind, const char* path) {
    if (trace < 0) return;
    char line[4200];
    const int length = snprintf(line, sizeof line, "%ld %s %s\n", number, kind, path + strlen(below));
    if (length < 0 || (size_t)length >= sizeof line || nextWrite(trace, line, (size_t)length) != length)
        abort();
}

// Takes all the room that the filler's volume has left, to the last byte, as another program might.
static void fill(void) {
    const int file = nextOpen(filler, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (file < 0) abort();
    static const char kZeros[1 << 16];
    for (size_t size = sizeof kZeros; size > 0; size /= 4) {
        while (nextWrite(file, kZeros, size) > 0) {
        }
        if (errno != ENOSPC) abort();
    }
    close(file);
}

// True when the call is to fail, with errno set. Only the calls of the kinds being numbered are looked at.
static bool fails(int folder, const char* name, const char* kind) {
    pthread_once(&found, findTheSystemsCalls);
    if (isRead(kind) != numbersReads || (onlyKind && strcmp(kind, onlyKind) != 0)) return false;
    const int error = errno;
    char path[4096];
    if (!lies(folder, name, path, sizeof path)) {
        errno = error;
        return false;
    }
    const long number = atomic_fetch_add(&counted, 1) + 1;
    note(number, kind, path);
    if (fault == kNoFault || number < faultAt || (number > faultAt && !lasts)) {
        errno = error;
        return false;
    }
    if (fault == kKill) raise(SIGKILL);
    if (fault == kFill) {
        if (number == faultAt) fill();
        errno = error;
        return false;
    }
    atomic_store(&faulted, true);
    errno = fault;
    return true;
}

// After a removal: whether the process is to die now, once the item is gone.
static int removed(int result, int folder, const char* name) {
    if (!thenBelow || !atomic_load(&faulted)) return result;
    const int error = errno;
    char path[4096];
    if (lies(folder, name, path, sizeof path) && liesIn(path, thenBelow)) raise(SIGKILL);
    errno = error;
    return result;
}

#define AT_PATH(path) AT_FDCWD, (path)
#define OF_FD(fd) (fd), NULL

static bool changes(int flags) {
    return takesMode(flags) || (flags & O_TRUNC) || (flags & O_ACCMODE) != O_RDONLY;
}

static const char* kindOfOpen(int flags) {
    return changes(flags) ? "create" : "open";
}

int open(const char* path, int flags, ...) {
    pthread_once(&found, findTheSystemsCalls);
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    if (fails(AT_PATH(path), kindOfOpen(flags))) return -1;
    return nextOpen(path, flags, mode);
}

int openat(int folder, const char* path, int flags, ...) {
    pthread_once(&found, findTheSystemsCalls);
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    if (fails(folder, path, kindOfOpen(flags))) return -1;
    return nextOpenat(folder, path, flags, mode);
}

// For openat2 (syscallArgumentsOf).
long syscall(long number, ...) {
    pthread_once(&found, findTheSystemsCalls);
    va_list arguments;
    va_start(arguments, number);
    long argument[kSyscallArguments];
    syscallArgumentsOf(arguments, argument);
    va_end(arguments);
    if (number == SYS_openat2) {
        const int flags = (int)((const struct open_how*)argument[2])->flags;
        if (fails((int)argument[0], (const char*)argument[1], kindOfOpen(flags))) return -1;
    }
    return nextSyscall(number, argument[0], argument[1], argument[2], argument[3], argument[4], argument[5]);
}

ssize_t read(int fd, void* buffer, size_t size) {
    if (fails(OF_FD(fd), "read")) return -1;
    return nextRead(fd, buffer, size);
}

ssize_t pread64(int fd, void* buffer, size_t size, off_t offset) {
    if (fails(OF_FD(fd), "read")) return -1;
    return nextPread(fd, buffer, size, offset);
}

ssize_t pread(int fd, void* buffer, size_t size, off_t offset) {
    return pread64(fd, buffer, size, offset);
}

int stat(const char* path, struct stat* status) {
    if (fails(AT_PATH(path), "stat")) return -1;
    return nextStat(path, status);
}

int stat64(const char* path, struct stat64* status) {
    return stat(path, (struct stat*)status);
}

int lstat(const char* path, struct stat* status) {
    if (fails(AT_PATH(path), "stat")) return -1;
    return nextLstat(path, status);
}

int lstat64(const char* path, struct stat64* status) {
    return lstat(path, (struct stat*)status);
}

int fstat(int fd, struct stat* status) {
    if (fails(OF_FD(fd), "stat")) return -1;
    return nextFstat(fd, status);
}

int fstat64(int fd, struct stat64* status) {
    return fstat(fd, (struct stat*)status);
}

int fstatat(int folder, const char* path, struct stat* status, int flags) {
    if (fails(folder, path, "stat")) return -1;
    return nextFstatat(folder, path, status, flags);
}

int fstatat64(int folder, const char* path, struct stat64* status, int flags) {
    return fstatat(folder, path, (struct stat*)status, flags);
}

int statx(int folder, const char* path, int flags, unsigned mask, struct statx* status) {
    if (fails(folder, path, "stat")) return -1;
    return nextStatx(folder, path, flags, mask, status);
}

// A listing that fails ends as the end of the entries does, but with errno set.
struct dirent* readdir(DIR* folder) {
    if (fails(OF_FD(dirfd(folder)), "list")) return NULL;
    return nextReaddir(folder);
}

struct dirent64* readdir64(DIR* folder) {
    if (fails(OF_FD(dirfd(folder)), "list")) return NULL;
    return nextReaddir64(folder);
}

ssize_t getdents64(int fd, void* buffer, size_t size) {
    if (fails(OF_FD(fd), "list")) return -1;
    return nextGetdents64(fd, buffer, size);
}

ssize_t readlink(const char* path, char* text, size_t room) {
    if (fails(AT_PATH(path), "readlink")) return -1;
    return nextReadlink(path, text, room);
}

ssize_t readlinkat(int folder, const char* path, char* text, size_t room) {
    if (fails(folder, path, "readlink")) return -1;
    return nextReadlinkat(folder, path, text, room);
}

ssize_t write(int fd, const void* buffer, size_t size) {
    if (fails(OF_FD(fd), "write")) return -1;
    return nextWrite(fd, buffer, size);
}

ssize_t pwrite64(int fd, const void* buffer, size_t size, off_t offset) {
    if (fails(OF_FD(fd), "write")) return -1;
    return nextPwrite(fd, buffer, size, offset);
}

ssize_t pwrite(int fd, const void* buffer, size_t size, off_t offset) {
    return pwrite64(fd, buffer, size, offset);
}

ssize_t copy_file_range(int from, off_t* fromOffset, int to, off_t* toOffset, size_t size, unsigned flags) {
    if (fails(OF_FD(from), "read") || fails(OF_FD(to), "write")) return -1;
    return nextCopyFileRange(from, fromOffset, to, toOffset, size, flags);
}

int rename(const char* from, const char* to) {
    if (fails(AT_PATH(from), "rename")) return -1;
    return nextRename(from, to);
}

int renameat(int fromFolder, const char* from, int toFolder, const char* to) {
    if (fails(fromFolder, from, "rename")) return -1;
    return nextRenameat(fromFolder, from, toFolder, to);
}

int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags) {
    if (fails(fromFolder, from, "rename")) return -1;
    return nextRenameat2(fromFolder, from, toFolder, to, flags);
}

int unlink(const char* path) {
    if (fails(AT_PATH(path), "unlink")) return -1;
    return removed(nextUnlink(path), AT_PATH(path));
}

int unlinkat(int folder, const char* path, int flags) {
    if (fails(folder, path, "unlink")) return -1;
    return removed(nextUnlinkat(folder, path, flags), folder, path);
}

int rmdir(const char* path) {
    if (fails(AT_PATH(path), "unlink")) return -1;
    return removed(nextRmdir(path), AT_PATH(path));
}

int fsync(int fd) {
    if (fails(OF_FD(fd), "flush")) return -1;
    return nextFsync(fd);
}

int fdatasync(int fd) {
    if (fails(OF_FD(fd), "flush")) return -1;
    return nextFdatasync(fd);
}

int syncfs(int fd) {
    if (fails(OF_FD(fd), "flush")) return -1;
    return nextSyncfs(fd);
}

int mkdir(const char* path, mode_t mode) {
    if (fails(AT_PATH(path), "folder")) return -1;
    return nextMkdir(path, mode);
}

int mkdirat(int folder, const char* path, mode_t mode) {
    if (fails(folder, path, "folder")) return -1;
    return nextMkdirat(folder, path, mode);
}

int fchmod(int fd, mode_t mode) {
    if (fails(OF_FD(fd), "mode")) return -1;
    return nextFchmod(fd, mode);
}

int fchmodat(int folder, const char* path, mode_t mode, int flags) {
    if (fails(folder, path, "mode")) return -1;
    return nextFchmodat(folder, path, mode, flags);
}

int chmod(const char* path, mode_t mode) {
    if (fails(AT_PATH(path), "mode")) return -1;
    return nextChmod(path, mode);
}

int fchown(int fd, uid_t user, gid_t group) {
    if (fails(OF_FD(fd), "owner")) return -1;
    return nextFchown(fd, user, group);
}

int fchownat(int folder, const char* path, uid_t user, gid_t group, int flags) {
    if (fails(folder, path, "owner")) return -1;
    return nextFchownat(folder, path, user, group, flags);
}

int lchown(const char* path, uid_t user, gid_t group) {
    if (fails(AT_PATH(path), "owner")) return -1;
    return nextLchown(path, user, group);
}

int symlinkat(const char* text, int folder, const char* path) {
    if (fails(folder, path, "link")) return -1;
    return nextSymlinkat(text, folder, path);
}

int symlink(const char* text, const char* path) {
    if (fails(AT_PATH(path), "link")) return -1;
    return nextSymlink(text, path);
}

int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags) {
    if (fails(toFolder, to, "link")) return -1;
    return nextLinkat(fromFolder, from, toFolder, to, flags);
}

int link(const char* from, const char* to) {
    if (fails(AT_PATH(to), "link")) return -1;
    return nextLink(from, to);
}

int ftruncate64(int fd, off_t size) {
    if (fails(OF_FD(fd), "truncate")) return -1;
    return nextFtruncate(fd, size);
}

int ftruncate(int fd, off_t size) {
    return ftruncate64(fd, size);
}

int utimensat(int folder, const char* path, const struct timespec times[2], int flags) {
    if (fails(folder, path, "times")) return -1;
    return nextUtimensat(folder, path, times, flags);
}

int futimens(int fd, const struct timespec times[2]) {
    if (fails(OF_FD(fd), "times")) return -1;
    return nextFutimens(fd, times);
}

int fsetxattr(int fd, const char* name, const void* value, size_t size, int flags) {
    if (fails(OF_FD(fd), "attribute")) return -1;
    return nextFsetxattr(fd, name, value, size, flags);
}

int setxattr(const char* path, const char* name, const void* value, size_t size, int flags) {
    if (fails(AT_PATH(path), "attribute")) return -1;
    return nextSetxattr(path, name, value, size, flags);
}

int lsetxattr(const char* path, const char* name, const void* value, size_t size, int flags) {
    if (fails(AT_PATH(path), "attribute")) return -1;
    return nextLsetxattr(path, name, value, size, flags);
}
