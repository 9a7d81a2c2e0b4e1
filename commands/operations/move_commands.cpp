#include "commands/operations/move_commands.h"

#include <new>
#include <string_view>
#include <vector>

#include "platform/file_tree.h"
#include "util/files/file_system_utils.h"
#include "util/files/file_system_utils_mac.h"
#include "util/files/file_utils.h"
#include "util/process/process_utils.h"

namespace NB {
namespace {

bool areSiblingFolders(const FileSystemPath& first, const FileSystemPath& second) {
    if (!platform::isRealFolder(first.AsNative()) || !platform::isRealFolder(second.AsNative())) return false;
    const std::string one = platform::realPath(first.AsNative()).value_or("");
    const std::string other = platform::realPath(second.AsNative()).value_or("");
    return one != other && platform::parentOf(one) == platform::parentOf(other);
}

// Replaces the items of the same name, and keeps whatever else `target` holds.
bool mergeFolder(const FileSystemPath& source, const FileSystemPath& target) {
    std::vector<FileSystemPath> entries;
    if (!FileSystemUtils::ChildrenForDirectory(source, entries)) return false;
    for (const FileSystemPath& entry : entries) {
        const FileSystemPath destination(platform::joinPath(target.AsNative(), entry.NameAsNative()));
        const bool moved =
            platform::isRealFolder(entry.AsNative()) && platform::isRealFolder(destination.AsNative())
                ? mergeFolder(entry, destination)
                : FileSystemUtils::MoveFile(entry, destination, FileSystemUtils::kMoveReplace);
        if (!moved) return false;
    }
    return FileSystemUtils::DeleteDirectory(source);
}

}  // namespace

MoveCommand::MoveCommand(const char* name, NBCommandType type, FileSystemPath source, FileSystemPath target,
                         CommandFlags flags)
    : BasicCommand(name, type), source_(std::move(source)), target_(std::move(target)), flags_(flags) {}

bool MoveCommand::getReverseCommandString(std::string& element) const {
    if (!flags_.has(CommandFlag::RecordReverse) || flags_.has(CommandFlag::Permanent)) return true;
    return makeElement("MoveFile", {{"source", target_.AsNative()}, {"target", source_.AsNative()}}, element);
}

CommandResult MoveCommand::explainFailure(const FileSystemPath& folder) {
    errorDetail().filePath = target_.AsNative();
    errorDetail().errorText = errorText();

    if (!FileSystemUtils::CanCreateDirAtPath(folder)) {
        log().warn("Destination path is file or already used \"%s\"", target_.AsNative());
        return CommandResult::TargetUnusable;
    }
    if (FileSystemUtils::CheckFileIsInUse(target_)) return reportHolders(target_);
    if (FileSystemUtils::CheckFileIsInUse(source_)) return reportHolders(source_);
    return CommandResult::MoveFailed;
}

CommandResult MoveCommand::reportHolders(const FileSystemPath& path) {
    IXELUtils::ProcessUtils::HolderMap holders;
    IXELUtils::ProcessUtils::GetListOfProcessesUsingFilesAtPath(path.AsNative(), holders);
    if (!holders.empty()) {
        errorDetail().filePath = holders.begin()->first;
        errorDetail().detailText = holders.begin()->second;
    }
    for (const auto& [file, process] : holders) {
        log().warn("File %s locked with Process %s", file, process);
    }
    return CommandResult::FileLocked;
}

MoveFileCommand::MoveFileCommand(FileSystemPath source, FileSystemPath target, CommandFlags flags)
    : MoveCommand("MoveFileCommand", NBCommandType::MoveFile, std::move(source), std::move(target), flags) {}

CommandResult MoveFileCommand::execute() {
    if (!locateSource()) {
        log().warn("Unable to locate file at \"%s\"", source_.AsNative());
        return CommandResult::SourceMissing;
    }
    if (FileSystemUtils::MoveFile(source_, target_, FileSystemUtils::kMoveReplace)) {
        FileSystemUtilsMac::SetFileOwnerWithParent(target_, /*recursive=*/false);
        return CommandResult::Success;
    }

    const CommandResult result = explainFailure(target_.Parent());
    if (result != CommandResult::TargetUnusable) {
        log().warn(
            "Unable to move file at \"%s\" to \"%s\" %s. Try setting correct permissions to the specified "
            "file/folder or parent folder, so that admin has rights to modify it.",
            source_.AsNative(), target_.AsNative(), errorText());
    }
    return result;
}

// Packages also spell the carriage return of a folder's icon file this way.
bool MoveFileCommand::locateSource() {
    constexpr std::string_view kCarriageReturn = "\\x0D";
    if (FileSystemUtils::Exists(source_)) return true;

    std::string text = source_.AsNative();
    const size_t escape = text.find(kCarriageReturn);
    if (escape == std::string::npos) return false;
    source_ = FileSystemPath(text.replace(escape, kCarriageReturn.size(), "\r"));
    return true;
}

MoveDirectoryCommand::MoveDirectoryCommand(FileSystemPath source, FileSystemPath target, CommandFlags flags)
    : MoveCommand("MoveDirectoryCommand", NBCommandType::MoveDirectory, std::move(source), std::move(target),
                  flags) {}

CommandResult MoveDirectoryCommand::execute() {
    if (FileSystemUtils::Exists(target_)) {
        log().warn("Target directory already exists: '%s'", target_.AsNative());
        return CommandResult::TargetUnusable;
    }
    if (FileSystemUtils::MoveFile(source_, target_, FileSystemUtils::kMoveFolder)) {
        FileSystemUtilsMac::SetFileOwnerWithParent(target_, /*recursive=*/true);
        return CommandResult::Success;
    }

    const CommandResult result = explainFailure(target_);
    if (result != CommandResult::TargetUnusable) {
        log().warn("Failed to move directory '%s' to '%s'", source_.AsNative(), target_.AsNative());
    }
    return result;
}

LocalizeFileNameCommand::LocalizeFileNameCommand(FileSystemPath source, FileSystemPath target,
                                                 CommandFlags flags)
    : BasicCommand("LocalizeFileNameCommand", NBCommandType::LocalizeFileName),
      source_(std::move(source)),
      target_(std::move(target)),
      flags_(flags) {}

CommandResult LocalizeFileNameCommand::execute() {
    bool isDirectory = false;
    if (!IXELUtils::FileUtils::PathExists(source_.AsNative(), isDirectory)) {
        log().warn("Source path '%s' doesn't exists", source_.AsNative());
        return CommandResult::SourceMissing;
    }
    // An interrupted install, or a file of the user's, has kept the folder under its new name.
    if (flags_.has(CommandFlag::ReplaceExisting) && areSiblingFolders(source_, target_) &&
        mergeFolder(source_, target_)) {
        return CommandResult::Success;
    }
    try {
        return makeMove(isDirectory)->execute();
    } catch (const std::bad_alloc&) {
        log().warn(
            "Failed to allocate memory for LocalizeCommand. Please free some memory by closing apps and "
            "retry");
        return CommandResult::OutOfMemory;
    }
}

std::unique_ptr<MoveCommand> LocalizeFileNameCommand::makeMove(bool ofDirectory) const {
    if (ofDirectory) return std::make_unique<MoveDirectoryCommand>(source_, target_, flags_);
    return std::make_unique<MoveFileCommand>(source_, target_, flags_);
}

}  // namespace NB
