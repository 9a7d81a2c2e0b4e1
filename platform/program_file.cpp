#include "platform/program_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <utility>
#include <vector>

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

// The folder that holds the opened file under a name that leads to it now, and that path. The kernel names
// the file by the path it was opened through, which holds no link, and the name is checked to lead to the
// same item.
std::optional<std::pair<UniqueFd, std::string>> folderHolding(int file, const FileStatus& status) {
    auto path = linkText("/proc/self/fd/" + std::to_string(file));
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
    return std::pair(std::move(parent->fd), std::move(*path));
}

// Who besides root can change which item a name leads to, by the rules of rename and unlink: the owner of
// the folder that holds it, in a sticky folder also the item's owner, and anyone when others may write a
// folder that is not sticky.
class NameKeepers {
public:
    void add(const FileStatus& folder, const FileStatus& item) {
        const bool writableByOthers = (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0;
        if (writableByOthers && (folder.st_mode & S_ISVTX) == 0) {
            anyone_ = true;
            return;
        }
        addUser(folder.st_uid);
        if (writableByOthers) addUser(item.st_uid);
    }

    // Root, or the one other user; nothing when there are more.
    [[nodiscard]] std::optional<uid_t> onlyOne() const {
        if (anyone_ || users_.size() > 1) return std::nullopt;
        return users_.empty() ? kRootUser : users_.front();
    }

private:
    void addUser(uid_t user) {
        if (user != kRootUser && std::ranges::find(users_, user) == users_.end()) users_.push_back(user);
    }

    bool anyone_ = false;
    std::vector<uid_t> users_;
};

struct Chain {
    Place place;
    std::optional<uid_t> pathChangeableBy;
};

// Who can change the file that lies in `folder`: nobody but root, or the user of the first item on the way
// up that someone else can change. The walk goes on up to "/" for who can change the names on the way.
std::optional<Chain> chainOfProgram(UniqueFd folder, const FileStatus& program) {
    std::optional<Place> place;
    if (changeableByOthers(program)) place = placeOf(program);
    NameKeepers keepers;
    const auto tops = trustedTops();
    FileStatus item = program;
    // A folder held by root above which the walk cannot go still tells whose the program is.
    const auto unfinished = [&]() -> std::optional<Chain> {
        if (place) return Chain{std::move(*place), std::nullopt};
        return std::nullopt;
    };
    for (int depth = 0; depth < kDeepestFolder; ++depth) {
        const auto status = statusOf(folder.get());
        if (!status) return unfinished();
        if (!place && changeableByOthers(*status)) place = placeOf(*status);
        if (!place && isTrustedTop(*status, tops)) place = Place{};
        keepers.add(*status, item);
        const bool atTheTop = tops[0] && isSameItem(*tops[0], *status);
        if (atTheTop || (place && !keepers.onlyOne())) return Chain{std::move(*place), keepers.onlyOne()};
        item = *status;
        folder = UniqueFd(openat(folder.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!folder) return unfinished();
    }
    errno = ELOOP;
    return unfinished();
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
    auto chain = folder ? chainOfProgram(std::move(folder->first), *status) : std::nullopt;
    if (!chain) return std::nullopt;
    return ProgramFile{std::move(fd), std::move(chain->place), std::move(folder->second),
                       chain->pathChangeableBy};
}

}  // namespace platform
