#include "commands/operations/attribute_commands.h"

#include <sys/stat.h>

#include <cerrno>
#include <charconv>

#include "platform/file_tree.h"
#include "platform/item_changes.h"
#include "platform/users.h"
#include "util/files/file_system_utils_mac.h"
#include "util/files/mac_utils.h"

namespace NB {
namespace {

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
    const auto item = platform::openToChange(path_.AsNative());
    if (!item) {
        log().debug(kUnableToGetPermissions, path_.AsNative());
        return CommandResult::GetPermissionsFailed;
    }
    const unsigned short oldMode = item->status.st_mode & ALLPERMS;
    before_ = item->status;
    log().debug("Saved permissions of %04o", oldMode);

    log().debug("Setting permissions to %04o", mode_);
    if (!platform::setMode(*item, mode_)) {
        keepFailure(path_.AsNative(), errno);
        log().debug(
            "Unable to set permissions of \"%s\" to %04o. Try setting correct permissions to the specified "
            "file/folder or parent folder, so that admin has rights to modify it.",
            path_.AsNative(), mode_);
        return CommandResult::SetPermissionsFailed;
    }
    log().debug("Set");
    return CommandResult::Success;
}

// Only the item that `execute` changed gets its mode back, not whatever has been put at its path since.
CommandResult ChmodCommand::rollBack() {
    if (!before_) return CommandResult::Success;

    const unsigned short savedMode = before_->st_mode & ALLPERMS;
    log().debug("Restoring permissions for \"%s\" to %04o", path_.AsNative(), savedMode);
    const auto item = platform::openToChange(path_.AsNative());
    if (!item || !platform::isSameItem(item->status, *before_) || !platform::setMode(*item, savedMode)) {
        log().debug(
            "Unable to restore permissions of \"%s\" to %04o. Try setting correct permissions to the "
            "specified file/folder or parent folder, so that admin has rights to modify it.",
            path_.AsNative(), savedMode);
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
    const auto item = platform::openToChange(path_.AsNative());
    if (!item) {
        keepFailure(path_.AsNative(), errno);
        log().warn(kUnableToGetOwner, path_.AsNative());
        return CommandResult::GetOwnerFailed;
    }

    const unsigned owner = owner_.value_or(item->status.st_uid);
    const unsigned group = group_.value_or(item->status.st_gid);
    log().debug("Setting owner to %d and group to %d", owner, group);
    const bool isSet = platform::setOwner(*item, owner, group);
    if (isSet && owner_ && group_) return CommandResult::Success;
    if (!isSet) keepFailure(path_.AsNative(), errno);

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
    const auto item = platform::openToChange(path);
    if (!item && errno == ELOOP) {
        log().warn("file to touch '%s' is a link", path);
        return CommandResult::TouchFailed;
    }
    if (!item) {
        keepFailure(path, errno);
        log().warn("Unable to locate file to touch '%s' ", path);
        return CommandResult::TouchFailed;
    }
    if (S_ISDIR(item->status.st_mode)) {
        log().warn("file to touch '%s' is a directory", path);
        return CommandResult::TouchFailed;
    }
    if (!platform::setTimesToNow(*item)) {
        keepFailure(path, errno);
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
        keepFailure(path_.AsNative(), errno);
        log().debug("Unable to read display attributes of \"%s\"", path_.AsNative());
        return CommandResult::DisplayAttributesFailed;
    }
    savedAttributes_ = static_cast<uint32_t>(oldAttributes);
    log().debug("Saved display attributes of %04o for \"%s\"", *savedAttributes_, path_.AsNative());

    const bool set = icon_ ? MacUtils::SetIconForPath(path_.AsNative(), icon_->AsNative())
                           : FileSystemUtilsMac::SetDisplayAttributes(path_, value_, mask_);
    if (!set) {
        keepFailure(path_.AsNative(), errno);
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
