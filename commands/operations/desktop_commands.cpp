#include "commands/operations/desktop_commands.h"

#include "platform/applications.h"
#include "platform/file_tree.h"
#include "platform/machine_faults.h"
#include "util/files/file_system_utils.h"
#include "util/files/file_system_utils_mac.h"
#include "util/files/mac_utils.h"

namespace NB {

CreateMacAliasCommand::CreateMacAliasCommand(FileSystemPath alias, FileSystemPath target, CommandFlags flags,
                                             std::optional<FileSystemPath> icon)
    : BasicCommand("CreateMacAliasCommand", NBCommandType::CreateMacAlias),
      alias_(std::move(alias)),
      target_(std::move(target)),
      flags_(flags),
      icon_(std::move(icon)) {}

CommandResult CreateMacAliasCommand::execute() {
    log().debug("Creating Mac alias at \"%s\" with target \"%s\"", alias_.AsNative(), target_.AsNative());
    if (icon_) log().debug("Using Mac alias custom icons from \"%s\"", icon_->AsNative());

    if (!MacUtils::CreateAlias(target_.AsNative(), alias_.AsNative())) {
        const int error = errno;
        log().debug("Unable to create Mac alias \"%s\" referring to \"%s\". %s", alias_.AsNative(),
                    target_.AsNative(), errorText(error));
        keepFailure(alias_.AsNative(), error);
        return CommandResult::CreateFailed;
    }
    if (!adoptOwnerOfFolder()) {
        // A failing machine would fail the next file too: the alias goes, and the package fails.
        if (!FileSystemUtils::DeleteFile(alias_)) {
            log().warn("Unable to remove the alias \"%s\" again", alias_.AsNative());
        }
        return CommandResult::CreateFailed;
    }
    log().debug("Created");
    return CommandResult::Success;
}

// False, with the failure kept, only when the machine is at fault; any other failure is a warning.
bool CreateMacAliasCommand::adoptOwnerOfFolder() {
    const FileSystemPath folder = alias_.Parent();
    unsigned owner = 0;
    unsigned group = 0;
    if (!FileSystemUtilsMac::GetOwnerGroup(folder, owner, group)) {
        const int error = errno;
        log().warn(
            "Unable to get owner/group of \"%s\". Try setting correct permissions to the specified "
            "file/folder or parent folder, so that admin has rights to modify it. %s",
            folder.AsNative(), errorText(error));
        if (!platform::isFailingMachine(error)) return true;
        keepFailure(folder.AsNative(), error);
        return false;
    }
    if (!platform::changeOwner(alias_.AsNative(), owner, group)) {
        const int error = errno;
        log().warn("Unable to set owner/group to \"%s\". %s", alias_.AsNative(), errorText(error));
        if (!platform::isFailingMachine(error)) return true;
        keepFailure(alias_.AsNative(), error);
        return false;
    }
    return true;
}

CommandResult CreateMacAliasCommand::rollBack() {
    log().debug("Deleting created Mac alias at \"%s\"", alias_.AsNative());
    if (!FileSystemUtils::DeleteFile(alias_)) {
        log().debug("Unable to delete Mac alias \"%s\"", alias_.AsNative());
        return CommandResult::DeleteAliasFailed;
    }
    log().debug("Deleted");
    return CommandResult::Success;
}

bool CreateMacAliasCommand::getReverseCommandString(std::string& element) const {
    if (flags_.has(CommandFlag::Permanent) || flags_.has(CommandFlag::UserPreference)) return true;
    return makeElement("DeleteFile", {{"target", alias_.AsNative()}}, element);
}

InstallUserPrefCommand::InstallUserPrefCommand(FileSystemPath path)
    : BasicCommand("InstallUserPrefCommand", NBCommandType::InstallUserPref), path_(std::move(path)) {}

bool InstallUserPrefCommand::getReverseCommandString(std::string& element) const {
    return makeElement("DeleteFile", {{"target", path_.AsNative()}, {"isUserPreferences", "true"}}, element);
}

RegisterApplicationCommand::RegisterApplicationCommand(FileSystemPath path)
    : BasicCommand("RegisterApplicationCommand", NBCommandType::RegisterApplication),
      path_(std::move(path)) {}

CommandResult RegisterApplicationCommand::execute() {
    if (FileSystemUtilsMac::RegisterApplication(path_)) {
        // The bundle is there, or there would be no entry.
        entry_ = platform::applicationEntryOf(path_.AsNative()).value_or("");
        return CommandResult::Success;
    }

    keepFailure(path_.AsNative(), errno);
    log().warn("Attempt to register application \"%s\" failed", path_.AsNative());
    return CommandResult::RegisterApplicationFailed;
}

bool RegisterApplicationCommand::getReverseCommandString(std::string& element) const {
    return entry_.empty() || makeElement("DeleteFile", {{"target", entry_}}, element);
}

std::vector<std::string> RegisterApplicationCommand::changedItems() const {
    if (entry_.empty()) return {};
    return {entry_};
}

}  // namespace NB
