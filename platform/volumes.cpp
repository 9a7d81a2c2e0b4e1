/*
 * Finds the volume that holds a path, its capacity and abilities, and how it is mounted. volumeOf
 * climbs from the path to its nearest existing ancestor and on to a mount point; mountOf then
 * looks that mount point up in the mount table and adds a label from /dev and the removable flag
 * from /sys. When the library is confined, the machine root can stand in for a mount point, which
 * volumeOf and isVolumeRoot both take into account.
 */
#include "platform/volumes.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/vfs.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <sstream>

#include "platform/file_tree.h"
#include "platform/io.h"
#include "platform/settings.h"

namespace platform {
namespace {

constexpr auto kNetworkTypes = std::to_array<std::string_view>(
    {"nfs", "nfs4", "cifs", "smb3", "smbfs", "ceph", "fuse.ceph-fuse", "afs", "9p", "fuse.sshfs"});

// Compared with the number that statfs reports, whereas the network types are compared with names
// from the mount table.
constexpr auto kCaseInsensitiveTypes =
    std::to_array<unsigned long>({MSDOS_SUPER_MAGIC, EXFAT_SUPER_MAGIC, CIFS_SUPER_MAGIC, SMB2_SUPER_MAGIC});

template <class Table, class Value>
bool contains(const Table& table, const Value& value) {
    return std::ranges::find(table, value) != table.end();
}

// The errors that leave the question to the path's parent.
bool meansNotCreatedYet(int error) {
    return error == ENOENT || error == ENOTDIR || error == ENAMETOOLONG;
}

std::optional<bool> isMountPoint(const std::string& path) {
    struct statx status;
    if (statx(AT_FDCWD, path.c_str(), 0, STATX_TYPE, &status) != 0) return std::nullopt;
    // The mask tells whether the kernel supports the attribute at all; without this test, a clear
    // bit would be taken for "no mount point".
    if (status.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) {
        return (status.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    }

    // Kernels before 5.8 do not say.
    const auto self = fileStatus(path);
    const auto parent = fileStatus(joinPath(path, ".."));
    if (!self.isPresent() || !parent.isPresent()) {
        errno = self.isPresent() ? parent.whyNotPresent() : self.whyNotPresent();
        return std::nullopt;
    }
    // Crossing into a mounted file system changes the device number. "/" is its own parent, so
    // there the inodes are equal instead.
    return (self->st_dev != parent->st_dev || self->st_ino == parent->st_ino);
}

std::optional<std::string> mountPointOf(std::string path) {
    if (!path.starts_with('/')) return std::nullopt;
    auto resolved = realPath(path);
    // With only "/mnt/usb" existing, "/mnt/usb/new/file" is tried first, then "/mnt/usb/new", then
    // "/mnt/usb". An error such as EACCES ends the climb with no answer, as the parent might lie
    // on another volume.
    while (!resolved.isPresent() && meansNotCreatedYet(resolved.whyNotPresent()) && path != "/") {
        path = parentOf(path);
        resolved = realPath(path);
    }
    if (!resolved.isPresent()) return std::nullopt;
    std::string existing = *std::move(resolved);
    // Comparing with true makes an item that cannot be examined count as no mount point, so the
    // climb goes on to its parent.
    while (existing != "/" && isMountPoint(existing) != true) {
        existing = parentOf(existing);
    }
    return existing;
}

// Decodes escapes that consist of `prefix` and a byte's number in a fixed count of digits.
std::string unescape(std::string text, std::string_view prefix, size_t digits, int base) {
    const size_t length = prefix.size() + digits;
    // The search resumes after the decoded byte, so nothing is decoded twice: "\134040" becomes
    // "\040" and not a space. An escape cut short by the end of the text stays as it is.
    for (size_t at = text.find(prefix); at != text.npos && at + length <= text.size();
         at = text.find(prefix, at + 1)) {
        unsigned char byte = 0;
        std::from_chars(&text[at + prefix.size()], &text[at + length], byte, base);
        text.replace(at, length, 1, static_cast<char>(byte));
    }
    return text;
}

struct MountLine {
    std::string device;  // "major:minor"
    std::string mountPoint;
    std::string type;
    std::string source;
};

MountLine parseMountLine(const std::string& text) {
    std::istringstream fields(text);
    MountLine line;
    std::string skipped;
    fields >> skipped >> skipped >> line.device >> skipped >> line.mountPoint;
    // The number of optional fields before the "-" varies from line to line, so the type and
    // source can only be found by looking for it.
    while (fields >> skipped && skipped != "-") {
    }
    fields >> line.type >> line.source;
    line.mountPoint = unescape(line.mountPoint, "\\", 3, 8);
    return line;
}

// Mounts can be stacked on one mount point. The last matching line is kept, since a later mount
// covers the earlier ones.
std::optional<MountLine> findMountLine(const std::string& mountPoint) {
    std::istringstream table(readFile("/proc/thread-self/mountinfo").value_or(""));
    std::optional<MountLine> topmost;
    for (std::string text; std::getline(table, text);) {
        if (MountLine line = parseMountLine(text); line.mountPoint == mountPoint) topmost = std::move(line);
    }
    return topmost;
}

std::optional<std::string> labelOf(const std::string& source) {
    constexpr char kLabels[] = "/dev/disk/by-label";
    // A label is only shown; a volume whose label cannot be read has none.
    const auto device = source.starts_with('/') ? realPath(source).presentOnly() : std::nullopt;
    const auto labels = device ? listFolder(kLabels).presentOnly() : std::nullopt;
    if (!labels) return std::nullopt;
    for (const FolderEntry& label : *labels) {
        // The entries are links named after labels, so the one that resolves to the same device
        // carries the label. "My\x20Disk" is returned as "My Disk".
        if (realPath(joinPath(kLabels, label.name)).presentOnly() == device) {
            return unescape(label.name, "\\x", 2, 16);
        }
    }
    return std::nullopt;
}

bool isRemovable(const std::string& device) {
    // A partition leaves the answer to its disk.
    const std::string folder = "/sys/dev/block/" + device;
    // The folder is a link into the device tree, where a partition lies inside its disk's folder;
    // ".." is taken after following the link and so reaches the disk.
    return readFile(folder + "/removable") == "1\n" || readFile(folder + "/../removable") == "1\n";
}

}  // namespace

std::optional<Volume> volumeOf(const std::string& path) {
    const auto mountPoint = mountPointOf(path);
    if (!mountPoint) return std::nullopt;
    const std::string root = settings::machineRoot();
    // If the machine root is "/tmp/m" on the volume mounted at "/", a path on that volume gets the
    // root "/tmp/m" but keeps the mount point "/", which mountOf and unmount need.
    const bool rootStandsIn = settings::isConfined() && mountPointOf(root) == mountPoint;
    return Volume{*mountPoint, rootStandsIn ? root : *mountPoint};
}

std::optional<bool> isVolumeRoot(const std::string& path) {
    if (!path.starts_with('/')) {
        errno = EINVAL;
        return std::nullopt;
    }
    const auto status = fileStatus(path);
    if (!status.isPresent()) {
        errno = status.whyNotPresent();
        // A path that does not exist yet is a plain "no"; other errors leave the question open.
        return meansNotCreatedYet(errno) ? std::optional(false) : std::nullopt;
    }
    if (!S_ISDIR(status->st_mode)) return false;
    if (!settings::isConfined()) return isMountPoint(path);

    const auto root = fileStatus(settings::machineRoot());
    if (!root.isKnown()) {
        errno = root.fault();
        return std::nullopt;
    }
    // A machine root that does not exist is no failure: the path is then judged as a mount point
    // only.
    return root.isPresent() && isSameItem(*root, *status) ? true : isMountPoint(path);
}

std::optional<VolumeStatus> volumeStatus(const std::string& path) {
    struct statfs status;
    if (statfs(path.c_str(), &status) != 0) return std::nullopt;
    // Block counts are in units of f_frsize. The 64-bit type keeps the products whole: 4096 *
    // 2,000,000 is 8,192,000,000, too much for 32 bits.
    const auto blockSize = static_cast<uint64_t>(status.f_frsize);
    return VolumeStatus{
        .capacity = blockSize * status.f_blocks,
        .available = blockSize * status.f_bavail,
        .writable = !(status.f_flags & ST_RDONLY),
        .caseSensitive = !contains(kCaseInsensitiveTypes, static_cast<unsigned long>(status.f_type)),
    };
}

std::optional<Mount> mountOf(const Volume& volume) {
    const auto line = findMountLine(volume.mountPoint);
    if (!line) return std::nullopt;
    return Mount{
        .type = line->type,
        .name = labelOf(line->source).value_or(nameOf(line->mountPoint)),
        .local = !contains(kNetworkTypes, line->type),
        .removable = isRemovable(line->device),
    };
}

bool unmount(const Volume& volume) {
    return umount2(volume.mountPoint.c_str(), UMOUNT_NOFOLLOW) == 0;
}

}  // namespace platform
