#include "commands/operations/move_commands.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <new>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/file_tree.h"
#include "platform/io.h"
#include "platform/names_in_folder.h"
#include "platform/path_walk.h"
#include "util/files/file_system_utils.h"
#include "util/files/file_system_utils_mac.h"
#include "util/files/file_utils.h"
#include "util/process/process_utils.h"

namespace NB {
namespace {

// Whether `folder` holds nothing that `source` does not: each of its entries has a namesake there of its
// kind.
bool holdsOnlyWhatIsIn(int folder, int source) {
    std::vector<platform::FolderEntry> entries;
    if (!platform::readFolder(folder, entries)) return false;
    return std::ranges::all_of(entries, [&](const platform::FolderEntry& entry) {
        if (!entry.isFolder) {
            const auto namesake = platform::openItselfAt(source, entry.name, O_PATH);
            return namesake && !S_ISDIR(namesake->status.st_mode);
        }
        const platform::UniqueFd inner = platform::openRealFolder(folder, entry.name);
        const platform::UniqueFd namesake = platform::openRealFolder(source, entry.name);
        return inner && namesake && holdsOnlyWhatIsIn(inner.get(), namesake.get());
    });
}

bool exchangeIn(int folder, const std::string& first, const std::string& second) {
    return platform::renameIn(folder, first, folder, second, platform::RenameRule::Exchanging);
}

// The move is done whoever owns what it moves; an owner that could not be given is said in the log.
void handOver(const HostLog& log, const FileSystemPath& source, const FileSystemPath& target, bool recursive) {
    if (FileSystemUtilsMac::HandOverBeforeMove(source, target, recursive)) return;
    log.warn("Failed to give '%s' the owner of the folder of '%s': %s", source.AsNative(), target.AsNative(),
             platform::errorText(errno));
}

}  // namespace

MoveCommand::MoveCommand(const char* name, NBCommandType type, FileSystemPath source, FileSystemPath target,
                         CommandFlags flags)
    : BasicCommand(name, type), source_(std::move(source)), target_(std::move(target)), flags_(flags) {}

bool MoveCommand::getReverseCommandString(std::string& element) const {
    if (!flags_.has(CommandFlag::RecordReverse) || flags_.has(CommandFlag::Permanent)) return true;
    return makeElement("MoveFile", {{"source", target_.AsNative()}, {"target", source_.AsNative()}}, element);
}

CommandResult MoveCommand::explainFailure(const FileSystemPath& folder, int error) {
    keepFailure(target_.AsNative(), error);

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
    // Only names the holders it finds, for the report of a failure that is already certain.
    std::ignore = IXELUtils::ProcessUtils::GetListOfProcessesUsingFilesAtPath(path.AsNative(), holders);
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
    handOver(log(), source_, target_, /*recursive=*/false);
    if (FileSystemUtils::MoveFile(source_, target_, FileSystemUtils::kMoveReplace)) {
        return CommandResult::Success;
    }
    // What explains the failure asks the disk and the process table, which leave errno of their own.
    const int error = errno;
    const CommandResult result = explainFailure(target_.Parent(), error);
    if (result != CommandResult::TargetUnusable) {
        log().warn(
            "Unable to move file at \"%s\" to \"%s\" %s. Try setting correct permissions to the specified "
            "file/folder or parent folder, so that admin has rights to modify it.",
            source_.AsNative(), target_.AsNative(), errorText(error));
    }
    return result;
}

// Packages also spell the carriage return of a folder's icon file this way.
bool MoveFileCommand::locateSource() {
    constexpr std::string_view kCarriageReturn = "\\x0D";
    // Where the source cannot be examined, the move meets the fault itself and reports it.
    if (!FileSystemUtils::Exists(source_).isAbsent()) return true;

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
    // A target that cannot be examined is left to the move, which never replaces one and reports the fault.
    if (FileSystemUtils::Exists(target_).isPresent()) {
        log().warn("Target directory already exists: '%s'", target_.AsNative());
        return CommandResult::TargetUnusable;
    }
    handOver(log(), source_, target_, /*recursive=*/true);
    if (FileSystemUtils::MoveFile(source_, target_, FileSystemUtils::kMoveFolder)) {
        return CommandResult::Success;
    }
    const int error = errno;
    const CommandResult result = explainFailure(target_, error);
    if (result != CommandResult::TargetUnusable) {
        log().warn("Failed to move directory '%s' to '%s': %s", source_.AsNative(), target_.AsNative(),
                   errorText(error));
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
    const platform::Presence source = IXELUtils::FileUtils::PathExists(source_.AsNative(), isDirectory);
    if (!source.isPresent()) {
        log().warn("Source path '%s' doesn't exists", source_.AsNative());
        errno = source.whyNotPresent();
        return CommandResult::SourceMissing;
    }
    if (isDirectory && flags_.has(CommandFlag::ReplaceExisting) &&
        FileSystemUtilsMac::HandOverBeforeMove(source_, target_, /*recursive=*/true) && replaceEarlierCopy()) {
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

// What stands under the new name is taken for an earlier copy only if it can be nothing of anyone else's: a
// real folder beside the source, on its volume and with its owner, that holds nothing the source does not
// bring. The two are exchanged in one step, so a failure leaves both as they were, and the earlier copy is
// removed from under the old name.
bool LocalizeFileNameCommand::replaceEarlierCopy() const {
    if (source_.Parent().AsNative() != target_.Parent().AsNative()) return false;
    const std::string sourceName = source_.NameAsNative();
    const std::string targetName = target_.NameAsNative();
    const platform::UniqueFd parent = platform::reachFolder(source_.Parent().AsNative());
    const auto mine = parent ? platform::openItselfAt(parent.get(), sourceName, O_DIRECTORY) : std::nullopt;
    const auto earlier = mine ? platform::openItselfAt(parent.get(), targetName, O_DIRECTORY) : std::nullopt;
    if (!earlier || earlier->status.st_dev != mine->status.st_dev ||
        earlier->status.st_uid != mine->status.st_uid ||
        !holdsOnlyWhatIsIn(earlier->fd.get(), mine->fd.get()) ||
        !exchangeIn(parent.get(), sourceName, targetName)) {
        return false;
    }

    // Whoever can write the parent could have put another folder under either name meanwhile.
    const auto displaced = platform::openItselfAt(parent.get(), sourceName, O_PATH);
    const auto placed = platform::openItselfAt(parent.get(), targetName, O_PATH);
    if (!displaced || !placed || !platform::isSameItem(displaced->status, earlier->status) ||
        !platform::isSameItem(placed->status, mine->status)) {
        exchangeIn(parent.get(), sourceName, targetName);
        return false;
    }
    log().debug("Replaced the earlier copy at \"%s\"", target_.AsNative());
    if (!platform::removeTreeAt(parent.get(), sourceName)) {
        log().warn("Unable to delete the earlier copy, now at \"%s\". %s", source_.AsNative(), errorText());
    }
    return true;
}

std::unique_ptr<MoveCommand> LocalizeFileNameCommand::makeMove(bool ofDirectory) const {
    if (ofDirectory) return std::make_unique<MoveDirectoryCommand>(source_, target_, flags_);
    return std::make_unique<MoveFileCommand>(source_, target_, flags_);
}

}  // namespace NB
