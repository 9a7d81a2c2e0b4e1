// Loaded with LD_PRELOAD: the first read from a file opened for reading whose path ends with
// NBTAV_TEST_FAILING_READ fails with EIO, as a failing disk would make it. Only that one read fails.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdbool.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static atomic_int chosen = -1;
static atomic_bool spent;

static void choose(const char* path, int flags, int fd) {
    const char* suffix = getenv("NBTAV_TEST_FAILING_READ");
    if (fd < 0 || (flags & O_ACCMODE) != O_RDONLY || !suffix || atomic_load(&spent) ||
        atomic_load(&chosen) >= 0)
        return;
    const size_t length = strlen(path);
    const size_t wanted = strlen(suffix);
    if (length >= wanted && strcmp(path + length - wanted, suffix) == 0) atomic_store(&chosen, fd);
}

static mode_t modeOf(int flags, va_list arguments) {
    return (flags & (O_CREAT | O_TMPFILE)) ? va_arg(arguments, mode_t) : 0;
}

int open(const char* path, int flags, ...) {
    static int (*next)(const char*, int, ...);
    if (!next) next = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, "open");
    va_list arguments;
    va_start(arguments, flags);
    const int fd = next(path, flags, modeOf(flags, arguments));
    va_end(arguments);
    choose(path, flags, fd);
    return fd;
}

int open64(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    return open(path, flags, mode);
}

int openat(int folder, const char* path, int flags, ...) {
    static int (*next)(int, const char*, int, ...);
    if (!next) next = (int (*)(int, const char*, int, ...))dlsym(RTLD_NEXT, "openat");
    va_list arguments;
    va_start(arguments, flags);
    const int fd = next(folder, path, flags, modeOf(flags, arguments));
    va_end(arguments);
    choose(path, flags, fd);
    return fd;
}

ssize_t read(int fd, void* buffer, size_t size) {
    static ssize_t (*next)(int, void*, size_t);
    if (!next) next = (ssize_t(*)(int, void*, size_t))dlsym(RTLD_NEXT, "read");
    int expected = fd;
    if (fd >= 0 && atomic_compare_exchange_strong(&chosen, &expected, -1)) {
        atomic_store(&spent, true);
        errno = EIO;
        return -1;
    }
    return next(fd, buffer, size);
}

int close(int fd) {
    static int (*next)(int);
    if (!next) next = (int (*)(int))dlsym(RTLD_NEXT, "close");
    int expected = fd;
    if (fd >= 0) atomic_compare_exchange_strong(&chosen, &expected, -1);
    return next(fd);
}
