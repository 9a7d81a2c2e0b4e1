#include "util/log/log_folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <tuple>

#include "platform/file_tree.h"
#include "platform/folders.h"
#include "platform/names_in_folder.h"
#include "platform/path_walk.h"
#include "platform/plain_files.h"
#include "platform/users.h"
#include "platform/walk_below.h"

namespace ixel {
namespace {

namespace fs = std::filesystem;
using platform::homeOwner;
using platform::UniqueFd;
using platform::User;

constexpr const char* kLogsFolder = "Library/Logs";
constexpr mode_t kPrivateMode = 0700;
// Root writes there with the rights of the folder's owner, so nobody else needs to.
constexpr mode_t kLogFolderMode = 0755;
constexpr mode_t kNewFileMode = 0644;

// For a folder whose path the console user cannot redirect.
UniqueFd openTrustedFolder(const fs::path& path) {
    return platform::reachFolder(path);
}

// Goes down `relativePath` one name at a time, with `enter(parent, name)`; an absolute one is refused.
UniqueFd descend(const UniqueFd& start, const fs::path& relativePath,
                 const platform::EnterFolder& enter = {}) {
    if (!start || relativePath.is_absolute()) return {};
    return platform::folderBelow(start.get(), relativePath.native(), enter);
}

// A folder that is there already is used as it is. One that is made in her home is made with her rights, and
// so is hers.
platform::EnterFolder makingWithMode(mode_t mode) {
    return [mode](int parent, const std::string& name) {
        std::ignore = platform::createFolderIn(parent, name, mode);
        return platform::openRealFolder(parent, name);
    };
}

UniqueFd openLogsFolder(const User& owner) {
    if (!platform::provideHome(owner)) return {};
    return descend(openTrustedFolder(owner.home), kLogsFolder, makingWithMode(kPrivateMode));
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
    if (!owner || !descend(openLogsFolder(*owner), relativePath, makingWithMode(kLogFolderMode))) {
        return std::nullopt;
    }
    return fs::path(owner->home) / kLogsFolder / relativePath;
}

UniqueFd openFolderOf(const std::string& path) {
    std::error_code ignored;
    const fs::path folder = fs::absolute(path, ignored).parent_path();
    if (std::string home; getUserFolder(home)) {
        const fs::path below =
            folder.lexically_normal().lexically_relative(fs::path(home).lexically_normal());
        if (!below.empty() && *below.begin() != "..") {
            return descend(openTrustedFolder(home), below);
        }
    }
    return openTrustedFolder(folder);
}

UniqueFd openLogFile(const std::string& path, int flags) {
    const UniqueFd folder = openFolderOf(path);
    if (!folder) return {};

    return platform::openPlainFileAt(folder.get(), fs::path(path).filename(), flags, kNewFileMode);
}

bool removeBelow(const UniqueFd& folder, const std::string& relativePath) {
    const UniqueFd parent = descend(folder, fs::path(relativePath).parent_path());
    const std::string name = fs::path(relativePath).filename();
    return parent &&
           (platform::removeFileIn(parent.get(), name) || platform::removeFolderIn(parent.get(), name));
}

}  // namespace ixel
