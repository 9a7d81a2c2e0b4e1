#include "platform/program_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>

#include "platform/file_tree.h"
#include "platform/path_walk.h"
#include "platform/settings.h"

namespace platform {
namespace {

// No path has more folders than this.
constexpr int kDeepestFolder = PATH_MAX / 2;

std::optional<FileStatus> statusOf(int fd) {
    FileStatus status;
    if (fstat(fd, &status) != 0) return std::nullopt;
    return status;
}

// Whether anyone but root can change the item, or the names in it.
bool changeableByOthers(const FileStatus& status) {
    return status.st_uid != kRootUser || (status.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

// The folders from which root's own chain of folders may start.
std::array<std::optional<FileStatus>, 2> trustedTops() {
    const UniqueFd top(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    const UniqueFd machineRoot = reachFolder(settings::machineRoot());
    return {top ? statusOf(top.get()) : std::nullopt,
            machineRoot ? statusOf(machineRoot.get()) : std::nullopt};
}

bool isTrustedTop(const FileStatus& folder, const std::array<std::optional<FileStatus>, 2>& tops) {
    return isHeldFolder(folder) ||
           std::ranges::any_of(tops, [&](const auto& top) { return top && isSameItem(*top, folder); });
}

// The folder that holds the opened file under a name that leads to it now. The kernel names the file by
// the path it was opened through, which holds no link, and the name is checked to lead to the same item.
std::optional<UniqueFd> folderHolding(int file, const FileStatus& status) {
    const auto path = linkText("/proc/self/fd/" + std::to_string(file));
    if (!path) return std::nullopt;
    auto parent = path->starts_with('/') ? reachParent(*path) : std::nullopt;
    FileStatus named;
    if (!parent || fstatat(parent->fd.get(), parent->name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) {
        return std::nullopt;
    }
    if (!isSameItem(named, status)) {
        errno = ESTALE;
        return std::nullopt;
    }
    return std::move(parent->fd);
}

// Who can change the file that lies in `folder`: nobody but root, or the user of the first item on the way
// up that someone else can change.
std::optional<Place> placeOfProgram(UniqueFd folder, const FileStatus& program) {
    if (changeableByOthers(program)) return placeOf(program);
    const auto tops = trustedTops();
    for (int depth = 0; depth < kDeepestFolder; ++depth) {
        const auto status = statusOf(folder.get());
        if (!status) return std::nullopt;
        if (changeableByOthers(*status)) return placeOf(*status);
        if (isTrustedTop(*status, tops)) return Place{};
        // ".." of "/" is "/" itself, which is a trusted top.
        folder = UniqueFd(openat(folder.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!folder) return std::nullopt;
    }
    errno = ELOOP;
    return std::nullopt;
}

}  // namespace

std::optional<ProgramFile> openProgram(const std::string& path) {
    UniqueFd fd = path.empty() ? UniqueFd() : reachTarget(path, O_PATH);
    if (!fd) {
        if (path.empty()) errno = ENOENT;
        return std::nullopt;
    }
    const auto status = statusOf(fd.get());
    if (!status) return std::nullopt;
    if (!S_ISREG(status->st_mode)) {
        errno = EACCES;
        return std::nullopt;
    }
    if (geteuid() != kRootUser) return ProgramFile{std::move(fd), Place{}};

    auto folder = folderHolding(fd.get(), *status);
    auto place = folder ? placeOfProgram(std::move(*folder), *status) : std::nullopt;
    if (!place) return std::nullopt;
    return ProgramFile{std::move(fd), std::move(*place)};
}

}  // namespace platform
