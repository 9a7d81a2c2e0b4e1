#include "util/log/log_folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/file_tree.h"
#include "platform/folders.h"
#include "platform/users.h"

namespace ixel {
namespace {

namespace fs = std::filesystem;
using platform::homeOwner;
using platform::UniqueFd;
using platform::User;

constexpr const char* kLogsFolder = "Library/Logs";
constexpr mode_t kPrivateMode = 0700;
constexpr mode_t kSharedMode = 0777;
constexpr mode_t kNewFileMode = 0666;

// For a folder whose path the console user cannot redirect.
UniqueFd openTrustedFolder(const fs::path& path) {
    return UniqueFd(open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
}

UniqueFd enterFolder(const UniqueFd& parent, const fs::path& name) {
    return platform::openRealFolder(parent.get(), name);
}

// Goes down `relativePath` one name at a time, with `enter(parent, name)`.
template <class Enter>
UniqueFd descend(const UniqueFd& start, const fs::path& relativePath, Enter enter) {
    UniqueFd folder(fcntl(start.get(), F_DUPFD_CLOEXEC, 0));
    for (const fs::path& name : relativePath) {
        if (name == ".." || name.is_absolute()) return {};
        if (folder && !name.empty()) folder = enter(folder, name);
    }
    return folder;
}

// A host that is not root keeps the folder for itself, which serves it as well.
bool giveTo(const UniqueFd& folder, const User& user) {
    return fchown(folder.get(), user.uid, user.gid) == 0;
}

UniqueFd openLogsFolder(const User& owner) {
    if (!platform::provideHome(owner)) return {};
    return descend(openTrustedFolder(owner.home), kLogsFolder,
                   [&](const UniqueFd& parent, const fs::path& name) {
                       const bool created = mkdirat(parent.get(), name.c_str(), kPrivateMode) == 0;
                       UniqueFd folder = enterFolder(parent, name);
                       if (folder && created) giveTo(folder, owner);
                       return folder;
                   });
}

bool assignHome(const std::optional<User>& user, std::string& home) {
    if (user) home = user->home;
    return user.has_value();
}

}  // namespace

bool getUserFolderPath(std::string& home) {
    return assignHome(platform::userWithId(geteuid()), home);
}

bool getUserFolder(std::string& home) {
    return assignHome(homeOwner(), home);
}

bool getTempPath(std::string& logsFolder) {
    const auto owner = homeOwner();
    if (!owner || !openLogsFolder(*owner)) return false;
    logsFolder = fs::path(owner->home) / kLogsFolder;
    return true;
}

std::optional<std::string> createSharedLogFolder(const std::string& relativePath) {
    const auto owner = homeOwner();
    const bool loggedIn = platform::consoleUser().has_value();
    const auto share = [&](const UniqueFd& parent, const fs::path& name) {
        mkdirat(parent.get(), name.c_str(), kSharedMode);
        UniqueFd folder = enterFolder(parent, name);
        if (folder && loggedIn) {
            giveTo(folder, *owner);
            fchmod(folder.get(), kSharedMode);
        }
        return folder;
    };
    if (!owner || !descend(openLogsFolder(*owner), relativePath, share)) return std::nullopt;
    return fs::path(owner->home) / kLogsFolder / relativePath;
}

UniqueFd openFolderOf(const std::string& path) {
    std::error_code ignored;
    const fs::path folder = fs::absolute(path, ignored).parent_path();
    if (std::string home; getUserFolder(home)) {
        const fs::path below =
            folder.lexically_normal().lexically_relative(fs::path(home).lexically_normal());
        if (!below.empty() && *below.begin() != "..") {
            return descend(openTrustedFolder(home), below, enterFolder);
        }
    }
    return openTrustedFolder(folder);
}

UniqueFd openLogFile(const std::string& path, int flags) {
    const UniqueFd folder = openFolderOf(path);
    if (!folder) return {};

    // O_NONBLOCK: opening a planted FIFO must not wait for its other end.
    const int safeFlags = (flags & ~O_TRUNC) | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    UniqueFd file(openat(folder.get(), fs::path(path).filename().c_str(), safeFlags, kNewFileMode));
    struct stat status;
    if (!file || fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_nlink != 1) {
        return {};
    }
    if ((flags & O_TRUNC) && ftruncate(file.get(), 0) != 0) return {};
    return file;
}

bool removeBelow(const UniqueFd& folder, const std::string& relativePath) {
    const UniqueFd parent = descend(folder, fs::path(relativePath).parent_path(), enterFolder);
    const fs::path name = fs::path(relativePath).filename();
    return unlinkat(parent.get(), name.c_str(), 0) == 0 ||
           unlinkat(parent.get(), name.c_str(), AT_REMOVEDIR) == 0;
}

}  // namespace ixel
