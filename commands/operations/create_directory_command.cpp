#include "commands/operations/create_directory_command.h"

#include "commands/operations/delete_commands.h"
#include "platform/file_tree.h"
#include "util/files/file_system_utils.h"
#include "util/files/file_system_utils_mac.h"

namespace NB {

CreateDirectoryCommand::CreateDirectoryCommand(FileSystemPath path, CommandFlags flags, unsigned short mode)
    : BasicCommand("CreateDirectoryCommand", NBCommandType::CreateDirectory),
      path_(std::move(path)),
      flags_(flags),
      mode_(mode) {}

CommandResult CreateDirectoryCommand::execute() {
    log().debug("Creating directory at \"%s\" with mode %o", path_.AsNative(), mode_);
    if (FileSystemUtilsMac::CreateDirectory(path_, mode_, /*applyPermissions=*/true)) {
        log().debug("Created");
        return CommandResult::Success;
    }
    if (platform::isFolder(path_.AsNative()).isPresent()) {
        log().debug("Skip: Directory already exists : \"%s\"", path_.AsNative());
        return CommandResult::Success;
    }
    explainFailure();
    return CommandResult::CreateFailed;
}

void CreateDirectoryCommand::explainFailure() const {
    const std::string& path = path_.AsNative();
    if (FileSystemUtils::Exists(path_).isPresent()) {
        log().debug(
            "Unable to create directory \"%s\" with mode %o as the path already exists and is not a "
            "directory. Please rename/delete \"%s\" and retry",
            path, mode_, path);
        return;
    }

    log().debug(
        "Unable to create directory \"%s\" with mode %o. Try setting correct permissions to the specified "
        "file/folder or parent folder, so that admin has rights to modify it.",
        path, mode_);
    const FileSystemPath parent = path_.Parent();
    if (FileSystemUtils::Exists(parent).isPresent() && platform::isFolder(parent.AsNative()).isAbsent()) {
        log().debug(
            "The path \"%s\" already exists and is not a directory, cannot create path \"%s\", Please "
            "rename/delete \"%s\" and retry",
            parent.AsNative(), path, parent.AsNative());
    }
}

CommandResult CreateDirectoryCommand::rollBack() {
    return DeleteDirectoryCommand(path_, flags_.has(CommandFlag::RecursiveRollBack)).execute();
}

bool CreateDirectoryCommand::getReverseCommandString(std::string& element) const {
    if (flags_.has(CommandFlag::Permanent)) return true;
    return makeElement("DeleteDirectory", {{"target", path_.AsNative()}}, element);
}

}  // namespace NB
