#include "commands/operations/attribute_commands.h"

#include <charconv>

#include "platform/users.h"
#include "util/files/file_system_utils_mac.h"
#include "util/files/file_utils.h"
#include "util/files/mac_utils.h"
#include "util/process/process_utils.h"

namespace NB {
namespace {

constexpr char kTouchTool[] = "/usr/bin/touch";

// How messages show an id that could not be found.
constexpr unsigned kUnknownId = -1U;

bool isNumeric(const std::string& name) {
    return name.find_first_not_of("0123456789") == std::string::npos;
}

// A number too large must not wrap around to root's.
std::optional<unsigned> numericId(const std::string& digits) {
    unsigned id = 0;
    const auto error = std::from_chars(digits.data(), digits.data() + digits.size(), id).ec;
    if (error == std::errc::result_out_of_range) return std::nullopt;
    return id;
}

std::optional<unsigned> userId(const std::string& name) {
    if (isNumeric(name)) return numericId(name);
    const std::optional<platform::User> user = platform::userNamed(name);
    return user ? std::optional(user->uid) : std::nullopt;
}

std::optional<unsigned> groupId(const std::string& name) {
    return isNumeric(name) ? numericId(name) : platform::groupNamed(name);
}

}  // namespace

ChmodCommand::ChmodCommand(FileSystemPath path, unsigned short mode)
    : BasicCommand("ChmodCommand", NBCommandType::Chmod), path_(std::move(path)), mode_(mode) {}

CommandResult ChmodCommand::execute() {
    unsigned short oldMode = 0;
    if (!FileSystemUtilsMac::GetMode(path_, oldMode)) {
        log().debug(kUnableToGetPermissions, path_.AsNative());
        return CommandResult::GetPermissionsFailed;
    }
    savedMode_ = oldMode;
    log().debug("Saved permissions of %04o", oldMode);

    log().debug("Setting permissions to %04o", mode_);
    if (!FileSystemUtilsMac::SetMode(path_, mode_)) {
        log().debug(
            "Unable to set permissions of \"%s\" to %04o. Try setting correct permissions to the specified "
            "file/folder or parent folder, so that admin has rights to modify it.",
            path_.AsNative(), mode_);
        return CommandResult::SetPermissionsFailed;
    }
    log().debug("Set");
    return CommandResult::Success;
}

CommandResult ChmodCommand::rollBack() {
    if (!savedMode_) return CommandResult::Success;

    log().debug("Restoring permissions for \"%s\" to %04o", path_.AsNative(), *savedMode_);
    if (!FileSystemUtilsMac::SetMode(path_, *savedMode_)) {
        log().debug(
            "Unable to restore permissions of \"%s\" to %04o. Try setting correct permissions to the "
            "specified file/folder or parent folder, so that admin has rights to modify it.",
            path_.AsNative(), *savedMode_);
        return CommandResult::SetPermissionsFailed;
    }
    log().debug("Restored");
    return CommandResult::Success;
}

ChownerCommand::ChownerCommand(FileSystemPath path, const std::string& user, const std::string& group)
    : BasicCommand("ChownerCommand", NBCommandType::Chowner),
      path_(std::move(path)),
      owner_(userId(user)),
      group_(groupId(group)) {
    log().debug("User \"%s\" resolved to uid %d for path \"%s\"", user, owner_.value_or(kUnknownId),
                path_.AsNative());
    log().debug("Group \"%s\" resolved to gid %d for path \"%s\"", group, group_.value_or(kUnknownId),
                path_.AsNative());
}

CommandResult ChownerCommand::execute() {
    unsigned oldOwner = 0;
    unsigned oldGroup = 0;
    if (!FileSystemUtilsMac::GetOwnerGroup(path_, oldOwner, oldGroup)) {
        log().warn(kUnableToGetOwner, path_.AsNative());
        return CommandResult::GetOwnerFailed;
    }

    const unsigned owner = owner_.value_or(oldOwner);
    const unsigned group = group_.value_or(oldGroup);
    log().debug("Setting owner to %d and group to %d", owner, group);
    if (FileSystemUtilsMac::SetOwnerGroup(path_, owner, group) && owner_ && group_) {
        return CommandResult::Success;
    }

    log().warn(
        "Unable to set owner and group of \"%s\" to %d and %d. Try setting correct permissions to the "
        "specified file/folder or parent folder, so that admin has rights to modify it.",
        path_.AsNative(), owner_.value_or(kUnknownId), group_.value_or(kUnknownId));
    return CommandResult::SetOwnerFailed;
}

TouchCommand::TouchCommand(FileSystemPath path)
    : BasicCommand("TouchCommand", NBCommandType::Touch), path_(std::move(path)) {}

CommandResult TouchCommand::execute() {
    const std::string& path = path_.AsNative();
    bool isDirectory = false;
    if (!IXELUtils::FileUtils::PathExists(path, isDirectory)) {
        log().warn("Unable to locate file to touch '%s' ", path);
        return CommandResult::TouchFailed;
    }
    if (isDirectory) {
        log().warn("file to touch '%s' is a directory", path);
        return CommandResult::TouchFailed;
    }
    if (!IXELUtils::FileUtils::PathExists(kTouchTool)) {
        log().warn("Unable to locate touch Utility at \"%s\". This is rare but repairing your OS may help.",
                   kTouchTool);
        return CommandResult::TouchFailed;
    }

    // A full path cannot be taken for an option.
    const std::string fullPath = FileSystemPath::PathFromNative(path).AsNative();
    unsigned long processId = 0;
    unsigned long exitStatus = 0;
    const bool started = IXELUtils::ProcessUtils::LaunchProcess(
        kTouchTool, {fullPath}, processId, /*wait=*/true, exitStatus, /*bringToFront=*/false);
    if (!started || exitStatus != 0) {
        log().warn("Failed to touch the file \"%s\"", path);
        return CommandResult::TouchFailed;
    }
    return CommandResult::Success;
}

SetDisplayAttributesCommand::SetDisplayAttributesCommand(FileSystemPath path, uint32_t value, uint32_t mask)
    : BasicCommand("SetDisplayAttributesCommand", NBCommandType::SetDisplayAttributes),
      path_(std::move(path)),
      value_(value),
      mask_(mask) {}

SetDisplayAttributesCommand::SetDisplayAttributesCommand(FileSystemPath path, FileSystemPath icon)
    : SetDisplayAttributesCommand(std::move(path), 0, 0) {
    icon_ = std::move(icon);
}

CommandResult SetDisplayAttributesCommand::execute() {
    unsigned long oldAttributes = 0;
    if (!FileSystemUtilsMac::GetDisplayAttributes(path_, oldAttributes)) {
        log().debug("Unable to read display attributes of \"%s\"", path_.AsNative());
        return CommandResult::DisplayAttributesFailed;
    }
    savedAttributes_ = static_cast<uint32_t>(oldAttributes);
    log().debug("Saved display attributes of %04o for \"%s\"", *savedAttributes_, path_.AsNative());

    const bool set = icon_ ? MacUtils::SetIconForPath(path_.AsNative(), icon_->AsNative())
                           : FileSystemUtilsMac::SetDisplayAttributes(path_, value_, mask_);
    if (!set) {
        log().debug("Unable to set display attributes of \"%s\" to %04o with mask %04o", path_.AsNative(),
                    value_, mask_);
        return CommandResult::DisplayAttributesFailed;
    }
    return CommandResult::Success;
}

CommandResult SetDisplayAttributesCommand::rollBack() {
    if (!savedAttributes_) return CommandResult::Success;

    log().debug("Restoring display attributes for \"%s\" to %04o with mask %04o", path_.AsNative(),
                *savedAttributes_, mask_);
    if (!FileSystemUtilsMac::SetDisplayAttributes(path_, *savedAttributes_, mask_)) {
        log().debug("Unable to restore display attributes of \"%s\" to %04o with mask %04o", path_.AsNative(),
                    *savedAttributes_, mask_);
        return CommandResult::RestoreDisplayAttributesFailed;
    }
    return CommandResult::Success;
}

bool SetDisplayAttributesCommand::getReverseCommandString(std::string& element) const {
    return makeElement("DeleteFile", {{"target", path_.AsNative() + "/Icon:x0D"}}, element);
}

}  // namespace NB
