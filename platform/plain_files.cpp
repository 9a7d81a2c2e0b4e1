#include "platform/plain_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/io.h"
#include "platform/path_walk.h"
#include "platform/places.h"

namespace platform {
namespace {

UniqueFd failWith(int error) {
    errno = error;
    return {};
}

// As openPlainFileAt, in whatever rights the caller acts with.
UniqueFd openPlainFileIn(int folder, const std::string& name, int flags, mode_t mode) {
    // O_NONBLOCK: opening a planted pipe must not wait for its other end. A regular file ignores it.
    const int safeFlags = (flags & ~O_TRUNC) | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    UniqueFd file(retryOnInterrupt([&] { return openat(folder, name.c_str(), safeFlags, mode); }));
    struct stat status {};
    if (!file || fstat(file.get(), &status) != 0) return {};
    if (!S_ISREG(status.st_mode)) return failWith(S_ISDIR(status.st_mode) ? EISDIR : EINVAL);
    if (status.st_nlink != 1) return failWith(EMLINK);
    if ((flags & O_TRUNC) && ftruncate(file.get(), 0) != 0) return {};
    return file;
}

}  // namespace

UniqueFd createFile(const std::string& path, mode_t mode) {
    const auto parent = reachParent(path);
    if (!parent) return {};
    const ActingIn acting(parent->place, parent->folder);
    if (!acting) return {};
    return UniqueFd(retryOnInterrupt([&] {
        return openat(parent->fd.get(), parent->name.c_str(),
                      O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    }));
}

UniqueFd openPlainFile(const std::string& path, int flags, mode_t mode) {
    const auto parent = reachParent(path);
    if (!parent) return {};
    const ActingIn acting(parent->place, parent->folder);
    if (!acting) return {};
    return openPlainFileIn(parent->fd.get(), parent->name, flags, mode);
}

UniqueFd openPlainFileAt(int folder, const std::string& name, int flags, mode_t mode) {
    const ActingIn acting(placeOfFolder(folder));
    if (!acting) return {};
    return openPlainFileIn(folder, name, flags, mode);
}

bool removeFile(const std::string& path) {
    const auto parent = reachParent(path);
    if (!parent) return false;
    const ActingIn acting(parent->place, parent->folder);
    return acting && unlinkat(parent->fd.get(), parent->name.c_str(), 0) == 0;
}

bool stillNames(const std::string& path, int fd) {
    const auto parent = reachParent(path);
    struct stat named {};
    struct stat opened {};
    return parent && fstatat(parent->fd.get(), parent->name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           fstat(fd, &opened) == 0 && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
}

}  // namespace platform
