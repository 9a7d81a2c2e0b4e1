#include <sys/stat.h>

#include <cstdlib>
#include <optional>

#include "commands/generators/command_generator.h"
#include "commands/generators/path_expansion.h"
#include "commands/generators/path_text.h"
#include "commands/operations/attribute_commands.h"
#include "commands/operations/delete_commands.h"
#include "commands/operations/desktop_commands.h"
#include "platform/file_tree.h"
#include "util/files/file_system_utils.h"
#include "util/files/file_system_utils_mac.h"
#include "util/text/string_utils.h"

namespace NB {
namespace {

constexpr char kChmodLacksMemory[] =
    "Your system may be running low on memory. Please close all applications, restart the system and then "
    "try "
    "again (Chmod - error: %d)";

// The text's leading number, whose digits are octal ones. Nothing for 0, or with a digit 8 or 9.
std::optional<unsigned short> modeFrom(const std::string& text) {
    const std::string digits = std::to_string(std::strtoul(text.c_str(), nullptr, 10));
    if (digits == "0" || digits.find_first_of("89") != std::string::npos) return std::nullopt;
    return static_cast<unsigned short>(std::strtoul(digits.c_str(), nullptr, 8));
}

uint32_t bitsFrom(const std::string& text) {
    return static_cast<uint32_t>(StringUtils::NativeStringToLong(text));
}

}  // namespace

CommandResult CommandGenerator::addShortcutCommands(const Element& element) {
    ShortcutItem shortcut(element);
    if (!expandDestination(shortcut.directory)) return CommandResult::InvalidItem;
    bag_.expand(shortcut.target);
    bag_.expand(shortcut.iconPath);
    if (shortcut.directory.empty() || shortcut.target.empty()) {
        kLog.warn("Both Directory and Target of a Shortcut should be non-empty");
        return CommandResult::InvalidItem;
    }

    const CommandResult result = addPlatSpecificShortcutCommands(shortcut);
    if (result == CommandResult::OutOfMemory) {
        kLog.warn(
            "Your system may be running low on memory. Please close all applications, restart the system and "
            "then try again. Error code: %d",
            result);
    }
    return result;
}

CommandResult CommandGenerator::addPlatSpecificShortcutCommands(const ShortcutItem& shortcut) {
    const FileSystemPath target(shortcut.target);
    const std::string name = shortcut.names.in(bag_.getInstallLanguage());
    FileSystemPath alias(shortcut.directory);
    alias.AppendNativeSegment(name.empty() ? target.NameAsNative() : name);
    if (isTooLong(alias.AsNative())) return CommandResult::InvalidItem;
    if (plainSpelling(alias.AsNative()) == plainSpelling(target.AsNative())) {
        kLog.warn("Shortcut '%s' would replace its own target", alias.AsNative());
        return CommandResult::InvalidItem;
    }
    if (const CommandResult result = makeRoomForAlias(alias); result != CommandResult::Success) return result;

    std::optional<FileSystemPath> icon;
    if (!shortcut.iconPath.empty()) icon.emplace(shortcut.iconPath);
    if (icon && platform::knownOrThrow(FileSystemUtils::Exists(*icon), icon->AsNative()).isAbsent()) {
        kLog.warn("CreateAlias:Icon file does not exist at %s for icon %s with target %s", icon->AsNative(),
                  alias.AsNative(), target.AsNative());
        icon.reset();
    }
    return append<CreateMacAliasCommand>(alias, target,
                                         flags_.with(CommandFlag::Permanent, shortcut.isPermanent), icon);
}

CommandResult CommandGenerator::makeRoomForAlias(const FileSystemPath& alias) {
    const auto there = platform::knownOrThrow(platform::linkStatus(alias.AsNative()), alias.AsNative());
    if (there.isPresent()) {
        return S_ISLNK(there->st_mode) ? append<DeleteSymlinkCommand>(alias)
                                       : append<DeleteFileCommand>(alias);
    }
    const FileSystemPath folder = alias.Parent();
    if (!plannedFolders_.directoryNeedsCreation(folder.AsNative())) return CommandResult::Success;
    return NBUtils::MakeDirectoryPath(folder, commands_, flags_, plannedFolders_);
}

CommandResult CommandGenerator::addPermissionCommands(const Element& element) {
    kLog.debug("Generating Chmod commands");
    PermissionItem permission(element);
    const bool isRegistryPath = permission.path.starts_with("HKEY_");
    if (!isRegistryPath) expandPathTokens(bag_, permission.path);
    if (permission.path.empty()) {
        kLog.warn(
            "Insufficient argument for Chmod command. Installer package might be corrupt. Re-download the "
            "installer and then try again (Chmod - error: %d)",
            CommandResult::InvalidItem);
        return CommandResult::InvalidItem;
    }

    const CommandResult result = addPlatSpecificPermissionCommands(permission);
    if (result == CommandResult::OutOfMemory) kLog.warn(kChmodLacksMemory, result);
    return result;
}

CommandResult CommandGenerator::addPlatSpecificPermissionCommands(const PermissionItem& permission) {
    kLog.info("Generating Chmod commands");
    const std::optional<unsigned short> mode = modeFrom(permission.permissionValue);
    if (!mode) {
        kLog.debug("Invalid Chmod permission '%s' is given.", permission.permissionValue);
        return CommandResult::InvalidItem;
    }

    const CommandResult result = append<ChmodCommand>(expandedPath(permission.path), *mode);
    if (result == CommandResult::OutOfMemory) kLog.debug(kChmodLacksMemory, result);
    return result;
}

CommandResult CommandGenerator::addFolderIconCommands(const Element& element) {
    const FolderIcon item(element);
    const FileSystemPath folder = expandedPath(item.folderPath);
    const FileSystemPath icon = expandedPath(item.iconPath);
    if (folder.AsNative().empty() || icon.AsNative().empty()) {
        kLog.warn("Both FolderPath and IconPath are mendatory. Please add these in tavx.");
        return CommandResult::InvalidItem;
    }
    return append<SetDisplayAttributesCommand>(folder, icon);
}

CommandResult CommandGenerator::addSetDisplayAttributesCommand(const Element& element) {
    return append<SetDisplayAttributesCommand>(expandedPath(element.attribute("source")),
                                               bitsFrom(element.attribute("values")),
                                               bitsFrom(element.attribute("mask")));
}

CommandResult CommandGenerator::addChangeOwnerCommands(const Element& element) {
    const std::string path = element.childText("Path");
    if (path.empty()) return CommandResult::InvalidXml;
    return append<ChownerCommand>(expandedPath(path), element.childText("User"), element.childText("Group"));
}

}  // namespace NB
