#include "commands/operations/delete_commands.h"

#include <vector>

#include "util/files/file_system_utils.h"
#include "util/files/file_system_utils_mac.h"
#include "util/text/string_utils.h"

namespace NB {

DeleteFileCommand::DeleteFileCommand(FileSystemPath path)
    : BasicCommand("DeleteFileCommand", NBCommandType::DeleteFile), path_(std::move(path)) {}

CommandResult DeleteFileCommand::execute() {
    // Deleting before looking saves a system call on nearly every file of a product.
    const bool deleted = FileSystemUtils::DeleteFile(path_);
    if (!deleted && !FileSystemUtils::Exists(path_)) {
        log().debug("File '%s' to be deleted is not present", path_.AsNative());
        return CommandResult::Success;
    }
    log().debug("Deleting file at \"%s\".", path_.AsNative());
    if (!deleted) log().warn("Unable to delete file at \"%s\". %s", path_.AsNative(), errorText());
    return CommandResult::Success;
}

DeleteDirectoryCommand::DeleteDirectoryCommand(FileSystemPath path, bool recursive)
    : BasicCommand("DeleteDirectoryCommand", NBCommandType::DeleteDirectory),
      path_(std::move(path)),
      recursive_(recursive) {}

CommandResult DeleteDirectoryCommand::execute() {
    log().debug("Deleting directory \"%s\" %sRecursive", path_.AsNative(), recursive_ ? "" : "Non-");
    if (!FileSystemUtils::Exists(path_)) {
        log().info("Directory '%s' to be deleted is not present", path_.AsNative());
        return CommandResult::Success;
    }
    if (const CommandResult result = logPermissions(); result != CommandResult::Success) return result;

    if (!recursive_) {
        // Only the view files that file browsers leave can be what keeps it.
        if (!FileSystemUtilsMac::DeleteDirectory(path_) && (errno == ENOTEMPTY || errno == EEXIST)) {
            doPreDeleteDirectory();
            FileSystemUtilsMac::DeleteDirectory(path_);
        }
    } else if (!FileSystemUtils::DeleteDirectoryRecursive(path_)) {
        log().debug(
            "Unable to delete directory \"%s\". Check and correct folder & parent directory permissions and "
            "then try again.",
            path_.AsNative());
        return CommandResult::DeleteDirectoryFailed;
    }
    log().debug("Deleted");
    return CommandResult::Success;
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
        FileSystemUtils::DeleteFile(others.front());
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
        if (FileSystemUtils::Exists(path_)) {
            log().debug("Unable to delete symlink \"%s\"", path);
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
