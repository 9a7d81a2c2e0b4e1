#include "commands/operations/delete_commands.h"

#include <sys/stat.h>

#include <cerrno>
#include <tuple>
#include <vector>

#include "platform/file_tree.h"
#include "platform/folder_listing.h"
#include "util/files/file_system_utils.h"
#include "util/files/file_system_utils_mac.h"
#include "util/text/string_utils.h"

namespace NB {
namespace {

// Only these say that the path is not there; a volume that fails answers a look with an error of its own.
bool meansAbsent(int error) {
    return error == ENOENT || error == ENOTDIR;
}

// A folder that still holds something that is not to be removed with it.
bool meansOccupied(int error) {
    return error == ENOTEMPTY || error == EEXIST;
}

}  // namespace

DeleteFileCommand::DeleteFileCommand(FileSystemPath path)
    : BasicCommand("DeleteFileCommand", NBCommandType::DeleteFile), path_(std::move(path)) {}

// Deleting before looking saves a system call on nearly every file of a product.
CommandResult DeleteFileCommand::execute() {
    return finish(FileSystemUtils::DeleteFile(path_) ? 0 : errno);
}

CommandResult DeleteFileCommand::executeIn(int folder) {
    const std::string name = platform::nameOf(platform::withoutTrailingSlashes(path_.AsNative()));
    return finish(platform::removeItemAt(folder, name) ? 0 : errno);
}

CommandResult DeleteFileCommand::finish(int error) {
    if (error == 0) {
        log().debug("Deleted file at \"%s\".", path_.AsNative());
        return CommandResult::Success;
    }
    if (meansAbsent(error)) {
        log().debug("File '%s' to be deleted is not present", path_.AsNative());
        return CommandResult::Success;
    }
    if (meansOccupied(error)) {
        log().debug("Kept '%s', a folder that is not empty", path_.AsNative());
        return CommandResult::Success;
    }
    log().warn("Unable to delete file at \"%s\". %s", path_.AsNative(), errorText(error));
    keepFailure(path_.AsNative(), error);
    return CommandResult::DeleteFileFailed;
}

DeleteDirectoryCommand::DeleteDirectoryCommand(FileSystemPath path, bool recursive)
    : BasicCommand("DeleteDirectoryCommand", NBCommandType::DeleteDirectory),
      path_(std::move(path)),
      recursive_(recursive) {}

CommandResult DeleteDirectoryCommand::execute() {
    log().debug("Deleting directory \"%s\" %sRecursive", path_.AsNative(), recursive_ ? "" : "Non-");
    if (struct stat status{}; lstat(path_.AsNative().c_str(), &status) != 0) {
        const int error = errno;
        if (!meansAbsent(error)) return failed(error);
        log().info("Directory '%s' to be deleted is not present", path_.AsNative());
        return CommandResult::Success;
    }
    if (const CommandResult result = logPermissions(); result != CommandResult::Success) return result;

    if (!recursive_) {
        int error = FileSystemUtilsMac::DeleteDirectory(path_) ? 0 : errno;
        // Only the view files that file browsers leave can be what keeps it.
        if (meansOccupied(error)) {
            doPreDeleteDirectory();
            error = FileSystemUtilsMac::DeleteDirectory(path_) ? 0 : errno;
        }
        if (error != 0 && !meansAbsent(error) && !meansOccupied(error)) return failed(error);
    } else if (!FileSystemUtils::DeleteDirectoryRecursive(path_)) {
        return failed(errno);
    }
    log().debug("Deleted");
    return CommandResult::Success;
}

CommandResult DeleteDirectoryCommand::failed(int error) {
    log().warn("Unable to delete directory \"%s\". %s", path_.AsNative(), errorText(error));
    keepFailure(path_.AsNative(), error);
    return CommandResult::DeleteDirectoryFailed;
}

// Fails for a link, and so keeps the deletion out of whatever one leads to.
CommandResult DeleteDirectoryCommand::logPermissions() const {
    unsigned short mode = 0;
    if (!FileSystemUtilsMac::GetMode(path_, mode)) {
        log().debug(kUnableToGetPermissions, path_.AsNative());
        return CommandResult::GetPermissionsFailed;
    }
    log().debug("Saved permissions of 0x%x for \"%s\"", mode, path_.AsNative());

    unsigned owner = 0;
    unsigned group = 0;
    if (!FileSystemUtilsMac::GetOwnerGroup(path_, owner, group)) {
        log().debug(kUnableToGetOwner, path_.AsNative());
        return CommandResult::GetOwnerFailed;
    }
    log().debug("Saved owner of 0x%x and group of 0x%x", owner, group);
    return CommandResult::Success;
}

// Clears the view files that file browsers leave, from a folder that may hold nothing else.
void DeleteDirectoryCommand::doPreDeleteDirectory() const {
    constexpr size_t kMostViewFiles = 3;

    std::vector<FileSystemPath> entries;
    if (!FileSystemUtils::ChildrenForDirectory(path_, entries) || entries.size() > kMostViewFiles) return;

    std::vector<FileSystemPath> others;
    for (const FileSystemPath& entry : entries) {
        const std::string name = entry.NameAsNative();
        if (name != ".DS_Store" && name != "Thumbs.db") {
            others.push_back(entry);
        } else if (!FileSystemUtils::DeleteFile(entry)) {
            return;
        }
    }
    if (others.size() == 1 && StringUtils::EqualsIgnoringCase(others.front().NameAsNative(), "desktop.ini")) {
        // A file that stays keeps the folder, whose removal then fails and says so.
        std::ignore = FileSystemUtils::DeleteFile(others.front());
    }
}

DeleteSymlinkCommand::DeleteSymlinkCommand(FileSystemPath path)
    : BasicCommand("DeleteSymlinkCommand", NBCommandType::DeleteSymlink), path_(std::move(path)) {}

CommandResult DeleteSymlinkCommand::execute() {
    const std::string& path = path_.AsNative();
    if (std::string target; FileSystemUtilsMac::GetSymlinkDestination(path_, target)) {
        log().debug("Saved symlink target of \"%s\" as path \"%s\"", path, target);
        savedTarget_ = std::move(target);
    } else {
        log().debug("Unable to preserve symlink target for symlink \"%s\"", path);
    }

    log().debug("Deleting symlink at \"%s\"", path);
    if (!FileSystemUtils::DeleteFile(path_)) {
        if (const int error = errno; !meansAbsent(error)) {
            log().warn("Unable to delete symlink \"%s\". %s", path, errorText(error));
            keepFailure(path, error);
            return CommandResult::DeleteSymlinkFailed;
        }
        log().debug("Minor: Symlink at \"%s\" is already deleted", path);
        savedTarget_.reset();
    }
    log().debug("Deleted");
    return CommandResult::Success;
}

CommandResult DeleteSymlinkCommand::rollBack() {
    const std::string target = savedTarget_.value_or("");
    log().debug("Recreating symlink at \"%s\" with a target of \"%s\"", path_.AsNative(), target);
    if (!savedTarget_ || !FileSystemUtilsMac::CreateSymlink(path_, target)) {
        log().debug("Unable to recreate symlink at \"%s\" with a target of \"%s\"", path_.AsNative(), target);
        return CommandResult::RecreateSymlinkFailed;
    }
    log().debug("Recreated");
    return commit();
}

CommandResult DeleteSymlinkCommand::commit() {
    savedTarget_.reset();
    return CommandResult::Success;
}

}  // namespace NB
