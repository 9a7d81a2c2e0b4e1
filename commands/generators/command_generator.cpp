#include "commands/generators/command_generator.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "commands/generators/asset_command_generator.h"
#include "commands/generators/file_list.h"
#include "commands/generators/path_expansion.h"
#include "commands/generators/path_text.h"
#include "commands/generators/third_party_installer.h"
#include "commands/literal_brackets.h"
#include "commands/operations/attribute_commands.h"
#include "commands/operations/desktop_commands.h"
#include "commands/operations/move_commands.h"
#include "commands/operations/run_program_command.h"
#include "platform/file_tree.h"
#include "platform/io.h"
#include "util/files/file_system_utils.h"
#include "util/files/file_utils.h"

namespace NB {
namespace {

using IXELUtils::XMLParser;

constexpr char kAssetsQuery[] = "/Package/Assets";

bool parseFileContent(const std::string& bytes, XMLParser& document) {
    std::string text;
    IXELUtils::FileUtils::DecodeFileContent(bytes, text);
    return document.initWithXMLString(text);
}

// Ordered by target, so that a folder's asset comes before those aimed into it.
std::vector<AssetItem> assetsOf(const XMLParser& document) {
    std::vector<AssetItem> assets;
    for (const XMLParser::Node node : document.getNodesForXQuery("/Package/Assets/Asset")) {
        assets.push_back(loadAssetItem(Element(document, node), /*isBlindCopy=*/false));
    }
    for (const XMLParser::Node node : document.getNodesForXQuery("/Package/Assets/BlindCopy")) {
        assets.push_back(loadAssetItem(Element(document, node), /*isBlindCopy=*/true));
    }
    std::stable_sort(assets.begin(), assets.end());
    return assets;
}

}  // namespace

CommandGenerator::CommandGenerator(const NBProperty& bag, AssetCommandMetaData* metaData,
                                   CommandList& commands)
    : bag_(bag), metaData_(metaData), commands_(commands), deletions_(bag) {
    flags_.set(CommandFlag::KeepPermissions, bag.getProperty("SetPermission") == "0");
}

CommandResult CommandGenerator::generateCommands(const std::string& packageXmlPath) {
    return generateCommandsFromFileContent(platform::readRegularFile(packageXmlPath).value_or(""),
                                           packageXmlPath);
}

CommandResult CommandGenerator::generateCommandsFromFileContent(const std::string& bytes,
                                                                const std::string& packageXmlPath) {
    XMLParser document;
    if (!parseFileContent(bytes, document)) {
        kLog.warn("Invalid/Corrupt/Non-Existent tavx path: '%s'. Error code: %d", packageXmlPath,
                  CommandResult::InvalidXml);
        return CommandResult::InvalidXml;
    }

    if (!isUninstalling(bag_)) {
        if (!document.nodeExistsXQuery(kAssetsQuery)) {
            kLog.warn("Asset tag '%s' is missing from package xml '%s'", kAssetsQuery, packageXmlPath);
        } else if (const CommandResult result = addAssetCommands(document);
                   result != CommandResult::Success) {
            return result;
        }
    }
    if (const XMLParser::Node list = document.getNodeForXQuery("/Package/Commands")) {
        const CommandResult result = addElementCommands(Element(document, list), packageXmlPath);
        if (result != CommandResult::Success) return result;
    }
    return deletions_.addDeleteAssetCommands(commands_);
}

CommandResult CommandGenerator::addAssetCommands(const XMLParser& document) {
    kLog.debug("Generating asset commands");
    AssetCommandGenerator generator(bag_, metaData_, plannedFolders_, commands_);
    for (const AssetItem& asset : assetsOf(document)) {
        if (asset.flags.has(AssetFlag::IgnoreAsset)) {
            kLog.debug("Ignoring Asset command as ignore asset is set to true");
            continue;
        }
        const CommandResult result = generator.generateAssetCommonds(asset);
        if (result != CommandResult::Success && !asset.flags.has(AssetFlag::BlindCopy)) {
            kLog.warn("Error in getting command. Error code: %d", result);
            failedAsset_ = expandedPath(asset.source).AsNative();
            return result;
        }
    }
    return CommandResult::Success;
}

template <class Command>
CommandResult CommandGenerator::addPathCommand(const Element& element) {
    const std::string path = element.childText("Path");
    if (path.empty()) return CommandResult::InvalidXml;
    return append<Command>(expandedPath(path));
}

CommandGenerator::Handler CommandGenerator::handlerFor(const std::string& elementName) {
    struct Tag {
        std::string_view name;
        Handler handler;
    };
    static constexpr Tag kTags[] = {
        {"DeleteFile", &CommandGenerator::addDeleteAssetCommand},
        {"DeleteDirectory", &CommandGenerator::addDeleteAssetCommand},
        {"FolderIcon", &CommandGenerator::addFolderIconCommands},
        {"InstallUserPref", &CommandGenerator::addPathCommand<InstallUserPrefCommand>},
        {"LocalizeFileName", &CommandGenerator::addLocFileNameCommands},
        {"MoveFile", &CommandGenerator::addMoveFileCommand},
        {"Owner", &CommandGenerator::addChangeOwnerCommands},
        {"Permission", &CommandGenerator::addPermissionCommands},
        {"RegisterApplication", &CommandGenerator::addPathCommand<RegisterApplicationCommand>},
        {"RunProgram", &CommandGenerator::addRunProgramCommand},
        {"SetDisplayAttributes", &CommandGenerator::addSetDisplayAttributesCommand},
        {"Shortcut", &CommandGenerator::addShortcutCommands},
        {"Touch", &CommandGenerator::addPathCommand<TouchCommand>},
        {"UninstallCommand", &CommandGenerator::addRunProgramCommandUninstall},
    };
    const Tag* tag = std::ranges::find(kTags, elementName, &Tag::name);
    return tag == std::end(kTags) ? nullptr : tag->handler;
}

CommandResult CommandGenerator::addElementCommands(const Element& list, const std::string& packageXmlPath) {
    int index = 0;
    for (const Element& element : list.children()) {
        const std::string name = element.name();
        if (const Handler handler = handlerFor(name)) {
            kLog.trace("Creating commmand '%s' at index '%d' ", name, index);
            const CommandResult result = (this->*handler)(element);
            if (result != CommandResult::Success && !isUninstalling(bag_)) return result;
        } else {
            kLog.warn("Invalid command '%s' from package xml '%s'", name, packageXmlPath);
        }
        ++index;
    }
    return CommandResult::Success;
}

CommandResult CommandGenerator::addDeleteAssetCommand(const Element& element) {
    AssetItem item = loadAssetItem(element, /*isBlindCopy=*/false);
    item.flags.set(AssetFlag::Directory, element.name() == "DeleteDirectory");
    deletions_.AddAssetToDelete(item);
    return CommandResult::Success;
}

CommandResult CommandGenerator::addMoveFileCommand(const Element& element) {
    std::string destination = element.attribute("target");
    if (!expandDestination(destination)) return CommandResult::InvalidItem;

    const FileSystemPath source = expandedPath(element.attribute("source"));
    const FileSystemPath target(unescapeBrackets(destination));
    const bool isDirectory =
        platform::knownOrThrow(platform::isRealFolder(source.AsNative()), source.AsNative()).isPresent();
    return isDirectory ? append<MoveDirectoryCommand>(source, target, CommandFlags())
                       : append<MoveFileCommand>(source, target, CommandFlags());
}

CommandResult CommandGenerator::addLocFileNameCommands(const Element& element) {
    const LocalizeFileName localization(element);
    const std::string language = bag_.getInstallLanguage();
    const std::string name = localization.names.in(language);
    if (name.empty()) {
        kLog.warn("LocalizeFile:Localized string not found for locale '%s'", language);
        return CommandResult::Success;
    }

    // An existing folder stands for its entry of the same name, such as the application inside it.
    FileSystemPath item = expandedPath(localization.path);
    if (platform::knownOrThrow(platform::isFolder(item.AsNative()), item.AsNative()).isPresent() &&
        !awaitsItsRenaming(item.AsNative())) {
        item.AppendNativeSegment(item.NameAsNative());
    }
    const FileSystemPath renamed = item.Parent().AppendNativeSegment(name);
    if (plainSpelling(renamed.AsNative()) == plainSpelling(item.AsNative())) return CommandResult::Success;

    const CommandResult result = append<LocalizeFileNameCommand>(item, renamed, CommandFlag::ReplaceExisting);
    if (result != CommandResult::Success) {
        kLog.warn(
            "Your system may be running low on memory. Please close all applications, restart the system and "
            "then try again (MoveFileCommand - Error code: %d)",
            result);
    } else if (metaData_ && isAbsolute(item.AsNative()) &&
               listAsRenamed(*metaData_, bag_, item.AsNative(), name)) {
        kLog.trace("replacing file %s with localized filename %s", item.AsNative(), renamed.AsNative());
    }
    return result;
}

// Whether this is a folder of the package's own, without a namesake, which an interrupted install has
// brought.
bool CommandGenerator::awaitsItsRenaming(const std::string& path) const {
    const std::string folder = plainSpelling(path);
    const std::string namesake = platform::joinPath(folder, platform::nameOf(folder));
    const std::string installDirectory = plainSpelling(bag_.getExpandedProperty("INSTALLDIR"));
    if (!metaData_ || !metaData_->extractedFiles || isAtOrBelow(installDirectory, folder) ||
        !platform::knownOrThrow(platform::linkStatus(namesake), namesake).isAbsent()) {
        return false;
    }
    const auto brings = [&](const std::string& place) {
        return std::ranges::any_of(*metaData_->extractedFiles, [&](const AssetItem& entry) {
            return isAtOrBelow(plainSpelling(bag_.expand(entry.target)), place);
        });
    };
    return isAtOrBelow(folder, installDirectory) && brings(folder) && !brings(namesake);
}

CommandResult CommandGenerator::addRunProgramCommand(const Element& element) {
    const std::vector<Element> children = element.children();
    if (children.empty()) return CommandResult::Success;

    RunProgramItem program;
    CommandResult result = program.loadRunProgramItem(children.front(), bag_);
    if (result != CommandResult::Success) return result;

    if (isSkipped(program)) {
        kLog.info("Skipping run program command for third party installer '%s'", program.path);
        result = preserveThirdPartyInstaller(program, bag_);
        if (result != CommandResult::Success) {
            kLog.warn("Unable to preserve third party installer '%s'.", program.path);
        }
        return result;
    }

    // The second child undoes the first. A lone UninstallCommand has nothing to run now, and is that itself.
    std::string reverse;
    if (children.size() > 1) {
        reverse = children[1].xml();
    } else if (program.path.empty()) {
        reverse = children.front().xml();
    }
    return append<RunProgramCommand>(std::move(program), std::move(reverse));
}

CommandResult CommandGenerator::addRunProgramCommandUninstall(const Element& element) {
    RunProgramItem program;
    const CommandResult result = program.loadRunProgramItem(element, bag_);
    if (result != CommandResult::Success || isSkipped(program)) return result;
    return append<RunProgramCommand>(std::move(program), std::string());
}

FileSystemPath CommandGenerator::expandedPath(const std::string& text) const {
    std::string path = text;
    expandPathTokens(bag_, path);
    return FileSystemPath(unescapeBrackets(path));
}

bool CommandGenerator::expandDestination(std::string& path) const {
    if (expandPathTokens(bag_, path) || isAbsolute(path)) return true;
    kLog.warn("Failed to expand token for path: '%s'", path);
    return false;
}

bool CommandGenerator::isSkipped(const RunProgramItem& program) const {
    return program.isThirdParty && bag_.getProperty("SkipThirdParty") == "true";
}

}  // namespace NB
