// Loaded with LD_PRELOAD: the first read from a file opened for reading whose path (for a name opened in a
// folder, the descriptor's path) ends with NBTAV_TEST_FAILING_READ fails with EIO, as a failing disk would
// make it. Only that one read fails.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdbool.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "../interposed_opens.h"

static atomic_int chosen = -1;
static atomic_bool spent;

// Found once, by whichever call comes first: the sanitizers' runtimes open files before any constructor here.
static pthread_once_t found = PTHREAD_ONCE_INIT;
static int (*nextOpen)(const char*, int, ...);
static int (*nextOpenat)(int, const char*, int, ...);
static ssize_t (*nextRead)(int, void*, size_t);
static int (*nextClose)(int);
static long (*nextSyscall)(long, ...);

static void findTheSystemsCalls(void) {
    nextOpen = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, "open");
    nextOpenat = (int (*)(int, const char*, int, ...))dlsym(RTLD_NEXT, "openat");
    nextRead = (ssize_t(*)(int, void*, size_t))dlsym(RTLD_NEXT, "read");
    nextClose = (int (*)(int))dlsym(RTLD_NEXT, "close");
    nextSyscall = (long (*)(long, ...))dlsym(RTLD_NEXT, "syscall");
}

static void choose(const char* path, int flags, int fd) {
    const char* suffix = getenv("NBTAV_TEST_FAILING_READ");
    if (fd < 0 || (flags & O_ACCMODE) != O_RDONLY || !suffix || atomic_load(&spent) ||
        atomic_load(&chosen) >= 0)
        return;
    // A name opened in a folder is known by the whole path that the descriptor has.
    char whole[4096];
    if (path[0] != '/') {
        char link[32];
        snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        const ssize_t size = readlink(link, whole, sizeof whole - 1);
        if (size < 0) return;
        whole[size] = '\0';
        path = whole;
    }
    const size_t length = strlen(path);
    const size_t wanted = strlen(suffix);
    if (length >= wanted && strcmp(path + length - wanted, suffix) == 0) atomic_store(&chosen, fd);
}

int open(const char* path, int flags, ...) {
    pthread_once(&found, findTheSystemsCalls);
    va_list arguments;
    va_start(arguments, flags);
    const int fd = nextOpen(path, flags, modeOf(flags, arguments));
    va_end(arguments);
    choose(path, flags, fd);
    return fd;
}

int openat(int folder, const char* path, int flags, ...) {
    pthread_once(&found, findTheSystemsCalls);
    va_list arguments;
    va_start(arguments, flags);
    const int fd = nextOpenat(folder, path, flags, modeOf(flags, arguments));
    va_end(arguments);
    choose(path, flags, fd);
    return fd;
}

// For openat2 (syscallArgumentsOf).
long syscall(long number, ...) {
    pthread_once(&found, findTheSystemsCalls);
    va_list arguments;
    va_start(arguments, number);
    long argument[kSyscallArguments];
    syscallArgumentsOf(arguments, argument);
    va_end(arguments);
    const long result =
        nextSyscall(number, argument[0], argument[1], argument[2], argument[3], argument[4], argument[5]);
    if (number == SYS_openat2) {
        choose((const char*)argument[1], (int)((const struct open_how*)argument[2])->flags, (int)result);
    }
    return result;
}

ssize_t read(int fd, void* buffer, size_t size) {
    pthread_once(&found, findTheSystemsCalls);
    int expected = fd;
    if (fd >= 0 && atomic_compare_exchange_strong(&chosen, &expected, -1)) {
        atomic_store(&spent, true);
        errno = EIO;
        return -1;
    }
    return nextRead(fd, buffer, size);
}

int close(int fd) {
    pthread_once(&found, findTheSystemsCalls);
    int expected = fd;
    if (fd >= 0) atomic_compare_exchange_strong(&chosen, &expected, -1);
    return nextClose(fd);
}
