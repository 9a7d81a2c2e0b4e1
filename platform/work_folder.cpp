#include "platform/work_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/io.h"

namespace platform {
namespace {

WorkFolderFault faultOf(const struct stat& status) {
    using enum WorkFolderFault;
    if (!S_ISDIR(status.st_mode)) return NotAFolder;
    if (status.st_uid != 0 && status.st_uid != geteuid()) return ForeignOwner;
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) return OpenToOthers;
    return None;
}

}  // namespace

WorkFolder openWorkFolder(const std::string& path, bool create) {
    // No write bits for others, whatever the umask: the new folder passes the check below.
    constexpr mode_t kMode = 0755;
    if (create && mkdir(path.c_str(), kMode) != 0 && errno != EEXIST) return {};

    auto item = openItself(path, O_DIRECTORY);
    if (!item) {
        const bool notFolder = errno == ELOOP || errno == ENOTDIR;
        return {.fd = {}, .fault = notFolder ? WorkFolderFault::NotAFolder : WorkFolderFault::Unusable};
    }
    const WorkFolderFault fault = faultOf(item->status);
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

bool createPrivateFolderAt(int folder, const std::string& name) {
    // 0700 less a umask is still closed to others; only an odd umask could leave the owner less.
    return mkdirat(folder, name.c_str(), S_IRWXU) == 0;
}

}  // namespace platform
