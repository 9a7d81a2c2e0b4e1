#pragma once

#include <string>

#include "commands/generators/deletion_queue.h"
#include "commands/generators/list_building.h"
#include "commands/items.h"

namespace NB {

// Turns one package XML document into commands: those of its assets, then those of its command elements in
// their order, then its deletions. When uninstalling there are no assets, and a bad element is passed over.
class CommandGenerator {
public:
    // `metaData` may be null.
    CommandGenerator(const NBProperty& bag, AssetCommandMetaData* metaData, CommandList& commands);

    // Commands appended before a failure stay in the list.
    CommandResult generateCommands(const std::string& packageXmlPath);

    // The same for the bytes of such a file, which the caller has read; the path is for the log.
    CommandResult generateCommandsFromFileContent(const std::string& bytes,
                                                  const std::string& packageXmlPath);

    // After a failure: the path of the asset whose commands could not be made, or empty.
    const std::string& failedAsset() const { return failedAsset_; }

    // After a failure: the errno of a look at the disk that could not tell what is at failedAsset(), or 0.
    int fault() const { return deletions_.fault(); }

private:
    using Handler = CommandResult (CommandGenerator::*)(const Element&);

    static constexpr HostLog kLog{"CommandGenerator"};

    static Handler handlerFor(const std::string& elementName);

    CommandResult addAssetCommands(const IXELUtils::XMLParser& document);
    CommandResult addElementCommands(const Element& list, const std::string& packageXmlPath);

    template <class Command>
    CommandResult addPathCommand(const Element& element);
    CommandResult addDeleteAssetCommand(const Element& element);
    CommandResult addMoveFileCommand(const Element& element);
    CommandResult addLocFileNameCommands(const Element& element);
    CommandResult addRunProgramCommand(const Element& element);
    CommandResult addRunProgramCommandUninstall(const Element& element);
    bool awaitsItsRenaming(const std::string& path) const;
    bool isSkipped(const RunProgramItem& program) const;

    // The elements whose form depends on the operating system, in platform_handlers.cpp.
    CommandResult addShortcutCommands(const Element& element);
    CommandResult addPlatSpecificShortcutCommands(const ShortcutItem& shortcut);
    CommandResult makeRoomForAlias(const FileSystemPath& alias);
    CommandResult addPermissionCommands(const Element& element);
    CommandResult addPlatSpecificPermissionCommands(const PermissionItem& permission);
    CommandResult addFolderIconCommands(const Element& element);
    CommandResult addSetDisplayAttributesCommand(const Element& element);
    CommandResult addChangeOwnerCommands(const Element& element);

    FileSystemPath expandedPath(const std::string& text) const;

    // Expands a path at which something is to be made. False, and logged, if it is none: a token left at its
    // start would become a folder in the working directory.
    bool expandDestination(std::string& path) const;

    template <class Command, class... Args>
    CommandResult append(Args&&... args) {
        return NBUtils::AppendCommand<Command>(commands_, std::forward<Args>(args)...);
    }

    const NBProperty& bag_;
    AssetCommandMetaData* metaData_;
    CommandList& commands_;
    CommandFlags flags_;
    PlannedFolders plannedFolders_;
    DeletionQueue deletions_;
    std::string failedAsset_;
};

}  // namespace NB
