#pragma once

#include <string>

#include "commands/generators/list_building.h"

namespace NB {

// Generates the commands that put a package's payload into place. A folder whose target is free moves in one
// command; any other is merged file by file.
class AssetCommandGenerator {
public:
    // `metaData` may be null.
    AssetCommandGenerator(const NBProperty& bag, AssetCommandMetaData* metaData, PlannedFolders& planned,
                          CommandList& commands);

    // The commands of one asset. Those appended before a failure stay.
    CommandResult generateAssetCommonds(AssetItem item);

private:
    struct Asset {
        AssetItem item;         // its target is the installed path, with its tokens
        FileSystemPath source;  // these two expanded
        FileSystemPath target;

        bool has(AssetFlag flag) const { return item.flags.has(flag); }
        bool needsEachFile() const;

        // Of an entry at or below `source`, what follows that: empty, or starting with "/".
        std::string restOf(const FileSystemPath& entry) const;
        FileSystemPath destinationOf(const FileSystemPath& entry) const;
    };

    void ResolveBlindCopySource(AssetItem& item) const;
    bool expandPath(std::string& path) const;
    void record(const Asset& asset);

    CommandResult addTree(const Asset& asset);
    CommandResult addFolder(const Asset& asset, const FileSystemPath& folder, bool& movedWhole);
    CommandResult addFile(const Asset& asset, const FileSystemPath& file);
    CommandResult addVersionedFile(const Asset& asset, const FileSystemPath& file);
    CommandResult createFileCommand(const Asset& asset, const FileSystemPath& file);
    CommandFlags flagsFor(const Asset& asset) const;

    template <class Command, class... Args>
    CommandResult append(Args&&... args);

    const NBProperty& bag_;
    AssetCommandMetaData* metaData_;
    PlannedFolders& planned_;
    CommandList& commands_;
    CommandFlags flags_;
};

}  // namespace NB
