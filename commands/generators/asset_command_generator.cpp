#include "commands/generators/asset_command_generator.h"

#include <string_view>

#include "commands/file_versions.h"
#include "commands/generators/file_list.h"
#include "commands/generators/path_expansion.h"
#include "commands/generators/path_text.h"
#include "commands/literal_brackets.h"
#include "commands/operations/copy_commands.h"
#include "commands/operations/move_commands.h"
#include "platform/file_tree.h"
#include "util/files/file_system_utils.h"
#include "util/files/file_utils.h"

namespace NB {
namespace {

namespace FileUtils = IXELUtils::FileUtils;
using FileSystemUtils::TraversalAnswer;
using FileSystemUtils::TraversalKind;

constexpr HostLog kLog("AssetCommandGenerator");

struct VersionedKind {
    bool (*compare)(const std::string& first, const std::string& second, int& order);
    ixel::LogFormat<std::string> unreadable;
    bool sparedWhileInUse;
};

constexpr VersionedKind kFont{NBCommonUtils::CompareFontVersions,
                              "Error in reading font version of source: '%s'", true};
constexpr VersionedKind kColorProfile{NBCommonUtils::CompareColorProfileVersions,
                                      "Error in reading color profile version of source: '%s'", true};
constexpr VersionedKind kScript{NBCommonUtils::CompareJSXVersions,
                                "Error in reading Jsx file version of source: '%s'", false};
constexpr VersionedKind kLibrary{NBCommonUtils::compareFileVersions,
                                 "Error in reading file version of source: '%s'", false};

const VersionedKind& kindOf(const AssetItem& item) {
    if (item.flags.has(AssetFlag::Font)) return kFont;
    if (item.flags.has(AssetFlag::ColorProfile)) return kColorProfile;
    return item.flags.has(AssetFlag::Jsx) ? kScript : kLibrary;
}

CommandResult refuseInvalidPath() {
    kLog.warn("Both source and target should be non-empty and valid");
    return CommandResult::InvalidItem;
}

bool isThere(const FileSystemPath& path) {
    return platform::knownOrThrow(FileSystemUtils::Exists(path), path.AsNative()).isPresent();
}

// Through ".." or a link of the archive's, a source would have other people's files moved into the product. A
// link to a file is moved as the link that it is.
bool leadsOutOf(const std::string& archiveRoot, const FileSystemPath& source, bool isFolder) {
    const auto realRoot = platform::knownOrThrow(platform::realPath(archiveRoot), archiveRoot);
    if (!realRoot.isPresent() || !isAtOrBelow(source.AsNative(), plainSpelling(archiveRoot))) return false;
    const std::string place = isFolder ? source.AsNative() : platform::parentOf(source.AsNative());
    const auto folder = platform::knownOrThrow(platform::realPath(place), place);
    return !folder.isPresent() || !isAtOrBelow(*folder, *realRoot);
}

}  // namespace

bool AssetCommandGenerator::Asset::needsEachFile() const {
    return has(AssetFlag::CheckVersionBeforeInstall) || has(AssetFlag::Font) || has(AssetFlag::BlindCopy);
}

std::string AssetCommandGenerator::Asset::restOf(const FileSystemPath& entry) const {
    return entry.AsNative().substr(source.AsNative().size());
}

FileSystemPath AssetCommandGenerator::Asset::destinationOf(const FileSystemPath& entry) const {
    return FileSystemPath(platform::joinPath(target.AsNative(), restOf(entry)));
}

AssetCommandGenerator::AssetCommandGenerator(const NBProperty& bag, AssetCommandMetaData* metaData,
                                             PlannedFolders& planned, CommandList& commands)
    : bag_(bag), metaData_(metaData), planned_(planned), commands_(commands) {
    flags_.set(CommandFlag::KeepPermissions, bag.getProperty("SetPermission") == "false");
}

template <class Command, class... Args>
CommandResult AssetCommandGenerator::append(Args&&... args) {
    const CommandResult result = NBUtils::AppendCommand<Command>(commands_, std::forward<Args>(args)...);
    if (result == CommandResult::OutOfMemory) {
        kLog.warn(
            "Your system may be running low on memory. Please close all applications, restart the system and "
            "then try again. Error code: %d)",
            result);
    }
    return result;
}

CommandResult AssetCommandGenerator::generateAssetCommonds(AssetItem item) {
    if (item.source.empty() || item.target.empty()) return refuseInvalidPath();
    if (item.flags.has(AssetFlag::BlindCopy)) ResolveBlindCopySource(item);

    expandPath(item.source);
    const FileSystemPath source(item.source);
    bool isFolder = false;
    if (platform::knownOrThrow(FileUtils::PathExists(source.AsNative(), isFolder), source.AsNative())
            .isAbsent()) {
        kLog.warn("Source '%s' doesn't exist", item.source);
        return CommandResult::SourceMissing;
    }
    if (leadsOutOf(bag_.getProperty("SourceFolder"), source, isFolder)) {
        kLog.warn("Source '%s' leads out of the package", item.source);
        return CommandResult::InvalidItem;
    }
    if (!isFolder) FileUtils::AppendPath(item.target, source.NameAsNative());

    // Brackets inside a full path belong to a name. A token left at its start would become a folder.
    std::string target = item.target;
    if (!expandPath(target) && !isAbsolute(target)) return CommandResult::InvalidItem;
    if (target.empty() || isTooLong(target)) return refuseInvalidPath();

    const Asset asset{std::move(item), source, FileSystemPath(target)};
    record(asset);
    if (isFolder) return addTree(asset);

    planned_.addParentDirectories(asset.target.Parent().AsNative());
    return addFile(asset, source);
}

// A blind copy may come from the delivery folder instead of the archive. It is then in no file list, so only
// its reverse element can remove it.
void AssetCommandGenerator::ResolveBlindCopySource(AssetItem& item) const {
    constexpr std::string_view kStagingToken = "[StagingFolder]";
    const size_t token = item.source.find(kStagingToken);
    if (token == std::string::npos) return;

    std::string description;
    if (!bag_.getProperty("appJsonPath", description)) {
        kLog.trace("Failed to get AppJsonPath");
        return;
    }
    std::string folder = platform::joinPath(platform::parentOf(description), "BlindCopy");
    FileUtils::AppendPath(folder, bag_.getProperty("currentPackageName"));
    if (platform::knownOrThrow(FileUtils::PathExists(folder), folder).isAbsent()) return;

    item.source.replace(token, kStagingToken.size(), folder);
    item.flags.set(AssetFlag::NoReverse, item.flags.has(AssetFlag::Permanent));
}

bool AssetCommandGenerator::expandPath(std::string& path) const {
    if (expandPathTokens(bag_, path)) return true;
    kLog.warn("Failed to expand token for path: '%s'", path);
    return false;
}

void AssetCommandGenerator::record(const Asset& asset) {
    if (!metaData_) return;
    metaData_->targetDirectories.insert(asset.item.target);
    if (!metaData_->extractedFiles) return;

    const std::string archiveRoot = plainSpelling(bag_.getProperty("SourceFolder"));
    const std::string source = plainSpelling(asset.source.AsNative());
    const std::string archivePath = FileUtils::GetRelativePath(archiveRoot, source);
    if (!archivePath.empty() || source == archiveRoot) {
        listAsInstalled(*metaData_->extractedFiles, archivePath, asset.item);
    }
}

CommandResult AssetCommandGenerator::addTree(const Asset& asset) {
    CommandResult result = CommandResult::Success;
    int unfinishedFolders = 0;
    const auto visit = [&](const FileSystemPath& entry, TraversalKind kind) {
        bool movedWhole = false;
        switch (kind) {
        case TraversalKind::File:
            result = addFile(asset, entry);
            break;
        case TraversalKind::FolderBefore:
            result = addFolder(asset, entry, movedWhole);
            if (!movedWhole) ++unfinishedFolders;
            break;
        case TraversalKind::FolderAfter:
            --unfinishedFolders;
            break;
        }
        if (result != CommandResult::Success) return TraversalAnswer::Stop;
        return movedWhole ? TraversalAnswer::SkipFolder : TraversalAnswer::Continue;
    };

    if (visit(asset.source, TraversalKind::FolderBefore) == TraversalAnswer::Continue) {
        FileSystemUtils::TraverseDirectory(asset.source, visit, FileSystemUtils::kTraverseRecursively);
    }
    // The walk passes over a folder that it cannot open, whose files would then be missing from the product.
    if (result == CommandResult::Success && unfinishedFolders != 0) return CommandResult::SourceMissing;
    return result;
}

CommandResult AssetCommandGenerator::addFolder(const Asset& asset, const FileSystemPath& folder,
                                               bool& movedWhole) {
    const FileSystemPath destination = asset.destinationOf(folder);
    if (!planned_.directoryNeedsCreation(destination.AsNative())) return CommandResult::Success;

    if (asset.needsEachFile()) {
        // Unlike a blind copy, a creation that fails would fail the install.
        if (asset.has(AssetFlag::BlindCopy) && !FileSystemUtils::CanCreateDirAtPath(destination)) {
            return CommandResult::Success;
        }
        return NBUtils::MakeDirectoryPath(destination, commands_, flagsFor(asset), planned_);
    }
    movedWhole = true;
    planned_.addMovedTree(folder.AsNative(), destination.AsNative());
    return append<MoveDirectoryCommand>(folder, destination, flagsFor(asset));
}

CommandResult AssetCommandGenerator::addFile(const Asset& asset, const FileSystemPath& file) {
    const bool versioned = asset.has(AssetFlag::CheckVersionBeforeInstall);
    if (versioned && isThere(asset.destinationOf(file))) return addVersionedFile(asset, file);
    return createFileCommand(asset, file);
}

// Something is at the file's destination, and gives way only to a higher version.
CommandResult AssetCommandGenerator::addVersionedFile(const Asset& asset, const FileSystemPath& file) {
    const VersionedKind& kind = kindOf(asset.item);
    const FileSystemPath installed = asset.destinationOf(file);
    CommandResult result = CommandResult::Success;
    int order = 0;
    if (kind.sparedWhileInUse && FileSystemUtils::CheckFileIsInUse(installed)) {
        kLog.warn(
            "Asset(versioned) File in target location '%s' is locked by another application. Skipping "
            "replacement",
            installed.AsNative());
    } else if (!kind.compare(file.AsNative(), installed.AsNative(), order)) {
        kLog.warn(kind.unreadable, file.AsNative());
        result = CommandResult::VersionUnreadable;
    }
    if (order > 0) return createFileCommand(asset, file);

    kLog.debug(
        "Skipping versioned file installation as same or higer versioned is already installed. Source File: "
        "'%s'. Installed file: '%s'",
        file.AsNative(), installed.AsNative());

    // A newer file is another product's, and must outlast this one.
    if (order < 0 && metaData_ && metaData_->extractedFiles) {
        std::string listed = asset.item.target;
        FileUtils::AppendPath(listed, escapeBrackets(asset.restOf(file)));
        metaData_->extractedFiles->erase({.target = listed});
    }
    return result;
}

CommandResult AssetCommandGenerator::createFileCommand(const Asset& asset, const FileSystemPath& file) {
    const FileSystemPath destination = asset.destinationOf(file);
    if (asset.has(AssetFlag::UserPreferences) && isThere(destination)) {
        return CommandResult::Success;
    }
    if (asset.has(AssetFlag::BlindCopy)) {
        return append<BlindCopyCommand>(file, destination, asset.has(AssetFlag::NoReverse));
    }
    if (asset.has(AssetFlag::Font)) {
        return append<CopyFileCommand>(file, destination, flagsFor(asset).with(CommandFlag::ReplaceExisting));
    }
    return append<MoveFileCommand>(file, destination, flagsFor(asset));
}

CommandFlags AssetCommandGenerator::flagsFor(const Asset& asset) const {
    return flags_.with(CommandFlag::Permanent, asset.has(AssetFlag::Permanent))
        .with(CommandFlag::UserPreference, asset.has(AssetFlag::UserPreferences));
}

}  // namespace NB
