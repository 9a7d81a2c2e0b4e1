#include "platform/item_changes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <array>
#include <string>

namespace platform {
namespace {

// The system refuses mode, time and attribute changes through a descriptor that only refers to an item, but
// the descriptor's name in /proc leads to exactly that item, whatever lies at its path by now. Each change is
// made with the rights of the place the item was opened in, so a hard link that a user put there to someone
// else's file changes nothing of it.
std::string nameOfDescriptor(const OpenItem& item) {
    return "/proc/self/fd/" + std::to_string(item.fd.get());
}

// A file with a second name, where anyone but root can put names, may be someone's hard link to a file that
// is not hers to open up: it is changed nowhere but in root's own folders (EMLINK).
bool mayChange(const OpenItem& item) {
    if (S_ISDIR(item.status.st_mode) || item.status.st_nlink <= 1 || item.place.rootsAlone()) return true;
    errno = EMLINK;
    return false;
}

}  // namespace

std::optional<OpenItem> openToChange(const std::string& path) {
    auto item = openItself(path, O_PATH);
    if (item && S_ISLNK(item->status.st_mode)) {
        errno = ELOOP;
        return std::nullopt;
    }
    return item;
}

bool setMode(const OpenItem& item, mode_t mode) {
    // Only the owner may set a mode, even the one that the item has.
    if ((item.status.st_mode & ALLPERMS) == mode) return true;
    if (!mayChange(item)) return false;
    const ActingIn acting(item.place);
    return acting && chmod(nameOfDescriptor(item).c_str(), mode) == 0;
}

bool setModeOfMade(int made, mode_t mode) {
    return fchmod(made, mode) == 0;
}

bool setOwner(const OpenItem& item, uid_t owner, gid_t group) {
    if (item.status.st_uid == owner && item.status.st_gid == group) return true;
    if (!mayChange(item)) return false;
    const ActingIn acting(item.place);
    return acting && fchownat(item.fd.get(), "", owner, group, AT_EMPTY_PATH) == 0;
}

bool setTimesToNow(const OpenItem& item) {
    if (!mayChange(item)) return false;
    const ActingIn acting(item.place);
    return acting && utimensat(AT_FDCWD, nameOfDescriptor(item).c_str(), nullptr, 0) == 0;
}

bool setTimes(const OpenItem& item, const timespec& access, const timespec& modification) {
    const std::array times = {access, modification};
    if (!mayChange(item)) return false;
    const ActingIn acting(item.place);
    return acting && utimensat(AT_FDCWD, nameOfDescriptor(item).c_str(), times.data(), 0) == 0;
}

std::optional<size_t> readAttribute(const OpenItem& item, const char* name, std::span<char> buffer) {
    const ActingIn acting(item.place);
    if (!acting) return std::nullopt;
    const ssize_t size = getxattr(nameOfDescriptor(item).c_str(), name, buffer.data(), buffer.size());
    if (size < 0) return std::nullopt;
    return static_cast<size_t>(size);
}

bool setAttribute(const OpenItem& item, const char* name, std::string_view value) {
    if (!mayChange(item)) return false;
    const ActingIn acting(item.place);
    return acting && setxattr(nameOfDescriptor(item).c_str(), name, value.data(), value.size(), 0) == 0;
}

bool removeAttribute(const OpenItem& item, const char* name) {
    if (!mayChange(item)) return false;
    const ActingIn acting(item.place);
    return acting && removexattr(nameOfDescriptor(item).c_str(), name) == 0;
}

}  // namespace platform
