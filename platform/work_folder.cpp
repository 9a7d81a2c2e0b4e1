/*
 * Opens and checks work folders, and makes and removes the private folders inside them. Checks use
 * the status that comes with the opened item, and later steps go through descriptors, so renaming
 * a path cannot swap the folder in between. A private folder keeps its name and descriptor
 * together because removal needs both.
 */
#include "platform/work_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "platform/file_tree.h"
#include "platform/io.h"
#include "platform/places.h"

namespace platform {
namespace {

// The first fault found is the one reported, so a foreign file counts as NotAFolder, not
// ForeignOwner.
WorkFolderFault faultOf(const struct stat& status) {
    using enum WorkFolderFault;
    if (!S_ISDIR(status.st_mode)) return NotAFolder;
    if (!isTrustedOwner(status.st_uid)) return ForeignOwner;
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) return OpenToOthers;
    return None;
}

}  // namespace

WorkFolder openWorkFolder(const std::string& path, bool create) {
    // No write bits for others, whatever the umask: the new folder passes the check below.
    constexpr mode_t kMode = 0755;
    // An existing item is no error here; the checks below decide whether it will do.
    if (create && mkdir(path.c_str(), kMode) != 0 && errno != EEXIST) return {};

    auto item = openItself(path, O_DIRECTORY);
    if (!item) {
        const bool notFolder = errno == ELOOP || errno == ENOTDIR;
        return {.fd = {}, .fault = notFolder ? WorkFolderFault::NotAFolder : WorkFolderFault::Unusable};
    }
    const WorkFolderFault fault = faultOf(item->status);
    // The descriptor is handed out only for a folder that passed; otherwise it closes here.
    return {.fd = fault == WorkFolderFault::None ? std::move(item->fd) : UniqueFd(), .fault = fault};
}

std::string describe(WorkFolderFault fault) {
    switch (fault) {
    case WorkFolderFault::None:
        return "usable";
    case WorkFolderFault::Unusable:
        return "cannot be made or opened";
    case WorkFolderFault::NotAFolder:
        return "is not a folder";
    case WorkFolderFault::ForeignOwner:
        return "is owned by another user";
    case WorkFolderFault::OpenToOthers:
        return "may be written by other users";
    }
    return {};
}

PrivateFolder createPrivateFolderAt(int workFolder, const std::string& name) {
    // 0700 less a umask is still closed to others; only an odd umask could leave the owner less.
    if (mkdirat(workFolder, name.c_str(), S_IRWXU) != 0) return {};
    auto made = openItselfAt(workFolder, name, O_DIRECTORY);
    if (!made || faultOf(made->status) != WorkFolderFault::None) return {};
    return {.name = name, .fd = std::move(made->fd)};
}

bool removePrivateFolder(PrivateFolder& folder) {
    // Emptied first, so that each return below leaves the caller's folder empty, even when removal
    // fails.
    const PrivateFolder removed = std::exchange(folder, {});
    if (!removed) return true;
    // The work folder is found from the descriptor, as no path to it was kept.
    const auto workFolder = openItselfAt(removed.fd.get(), "..", O_DIRECTORY);
    struct stat itself {};
    struct stat named {};
    if (!workFolder || fstat(removed.fd.get(), &itself) != 0 ||
        fstatat(workFolder->fd.get(), removed.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno == ENOENT;
    }
    // Gone already, and something else has taken the name since.
    if (!isSameItem(named, itself)) return true;
    // ENOENT means that the folder vanished after the comparison, which is the result wanted.
    return removeTreeAt(workFolder->fd.get(), removed.name) || errno == ENOENT;
}

}  // namespace platform
