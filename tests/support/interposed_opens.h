#pragma once

// The forms of open that a library preloaded beneath the host must stand in for besides open and openat,
// which it defines itself: each form here reaches those two. Included once, by that library alone.

#include <fcntl.h>
#include <stdarg.h>
#include <stdbool.h>

int open(const char* path, int flags, ...);
int openat(int folder, const char* path, int flags, ...);

// O_TMPFILE holds the bit of O_DIRECTORY too.
static bool takesMode(int flags) {
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE;
}

// The mode that follows the flags, where they say that one does.
static mode_t modeOf(int flags, va_list arguments) {
    return takesMode(flags) ? va_arg(arguments, mode_t) : 0;
}

int open64(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    return open(path, flags, mode);
}

int openat64(int folder, const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    return openat(folder, path, flags, mode);
}

// openat2 has no wrapper of its own, and reaches the kernel through syscall, which like the system's takes
// six arguments whatever the call needs: the library's syscall reads them with this, and hands all six on.
enum { kSyscallArguments = 6 };
static void syscallArgumentsOf(va_list arguments, long argument[kSyscallArguments]) {
    for (int at = 0; at < kSyscallArguments; ++at)
        argument[at] = va_arg(arguments, long);
}

// A fortified build calls these for an open that takes no mode.
int __open_2(const char* path, int flags) {
    return open(path, flags);
}
int __open64_2(const char* path, int flags) {
    return open(path, flags);
}
int __openat_2(int folder, const char* path, int flags) {
    return openat(folder, path, flags);
}
int __openat64_2(int folder, const char* path, int flags) {
    return openat(folder, path, flags);
}
