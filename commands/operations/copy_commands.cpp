#include "commands/operations/copy_commands.h"

#include <sys/stat.h>

#include <cerrno>
#include <tuple>

#include "platform/file_copy.h"
#include "platform/file_tree.h"
#include "platform/places.h"
#include "util/files/file_system_utils.h"
#include "util/files/file_system_utils_mac.h"
#include "util/files/file_utils.h"
#include "util/files/mac_utils.h"
#include "util/process/process_utils.h"

namespace NB {
namespace {

constexpr char kCopying[] = "Copying file \"%s\" to \"%s\"";
constexpr char kUnableToCopy[] = "Unable to copy file from \"%s\" to \"%s\" %s";

// After the first way failed with `error`.
bool mayCopyAsItIs(const FileSystemPath& source, int error) {
    if (platform::isRefusal(error) && error != ELOOP) return false;
    if (error != ELOOP) return true;
    bool isLink = false;
    return FileSystemUtilsMac::IsSymlink(source, isLink) && isLink;
}

// The folders that a blind copy makes get the mode that the archive gave the folder of its source, less the
// umask: one that her group could write would let anyone of that group replace what it holds.
mode_t folderModeFor(const FileSystemPath& source) {
    constexpr mode_t kWithoutArchive = 0755;
    const auto folder = platform::fileStatus(source.Parent().AsNative());
    return folder.isPresent() && S_ISDIR(folder->st_mode) ? folder->st_mode & ACCESSPERMS : kWithoutArchive;
}

}  // namespace

CopyFileCommand::CopyFileCommand(FileSystemPath source, FileSystemPath target, CommandFlags flags)
    : BasicCommand("CopyFileCommand", NBCommandType::CopyFile),
      source_(std::move(source)),
      target_(std::move(target)),
      flags_(flags) {}

CommandResult CopyFileCommand::execute() {
    log().debug(kCopying, source_.AsNative(), target_.AsNative());
    // Where the folder cannot be made, the copy that follows fails and says so.
    std::ignore = FileSystemUtils::CreateDirectoryPath(target_.Parent());

    int error = 0;
    const bool copied =
        (flags_.has(CommandFlag::ViaTemporaryFile) && copyViaTemporaryFile(error)) || copyViaSibling(error);
    if (!copied) return reportFailure(error);

    log().debug("Copied");
    return CommandResult::Success;
}

// An existing target stays, and counts as copied.
bool CopyFileCommand::copyViaTemporaryFile(int& error) const {
    FileSystemPath temporary;
    if (!FileSystemUtils::CopyFileToTemp(source_, temporary)) {
        error = errno;
        return false;
    }

    log().debug("Copying file \"%s\" to \"%s\" via \"%s\"", source_.AsNative(), target_.AsNative(),
                temporary.AsNative());
    const bool moved = FileSystemUtils::MoveFile(temporary, target_);
    error = errno;
    // Gone after the move; after a failed one, what stays lies in the temporary folder.
    std::ignore = FileSystemUtils::DeleteFile(temporary);
    return moved;
}

// The sibling's clean-up comes after the failure, and would overwrite its errno.
bool CopyFileCommand::copyViaSibling(int& error) const {
    const std::string& target = target_.AsNative();
    const platform::Staging sibling(target);
    // The second way copies a link as a link. A link above the item that the walk refused would refuse it
    // again.
    if (!FileSystemUtils::CopyFile(source_, FileSystemPath(sibling.path()))) {
        error = errno;
        if (!mayCopyAsItIs(source_, error)) return false;
        if (!MacUtils::CopyFile(source_.AsNative(), sibling.path())) {
            error = errno;
            return false;
        }
    }
    const bool renamed = flags_.has(CommandFlag::ReplaceExisting)
                             ? platform::renameReplacing(sibling.path(), target)
                             : platform::renameWithoutReplacing(sibling.path(), target);
    error = errno;
    return renamed;
}

CommandResult CopyFileCommand::reportFailure(int error) {
    log().warn(kUnableToCopy, source_.AsNative(), target_.AsNative(), errorText(error));
    keepFailure(target_.AsNative(), error);
    if (!FileSystemUtils::CheckFileIsInUse(target_)) return CommandResult::CopyFailed;

    IXELUtils::ProcessUtils::HolderMap holders;
    // Only names the holders it finds, for the report of a failure that is already certain.
    std::ignore = IXELUtils::ProcessUtils::GetListOfProcessesUsingFilesAtPath(target_.AsNative(), holders);
    if (!holders.empty()) errorDetail().detailText = holders.begin()->second;
    return CommandResult::FileLocked;
}

bool CopyFileCommand::getReverseCommandString(std::string& element) const {
    if (flags_.has(CommandFlag::Permanent)) return true;
    return makeElement("DeleteFile", {{"target", target_.AsNative()}}, element);
}

BlindCopyCommand::BlindCopyCommand(FileSystemPath source, FileSystemPath target, bool noReverse)
    : BasicCommand("BlindCopyCommand", NBCommandType::CopyFile),
      source_(std::move(source)),
      target_(std::move(target)),
      noReverse_(noReverse) {}

CommandResult BlindCopyCommand::execute() {
    const std::string& source = source_.AsNative();
    const std::string& target = target_.AsNative();
    log().debug(kCopying, source, target);
    // Where the folder cannot be made, the copy that follows fails and says so.
    std::ignore = FileSystemUtils::CreateDirectoryPath(target_.Parent(), folderModeFor(source_));

    failed_ = !IXELUtils::FileUtils::CopyFileFromSourceToDestination(source, target, /*overwrite=*/true);
    if (failed_) {
        log().warn(kUnableToCopy, source, target, errorText());
    } else {
        log().debug("Copied");
    }
    return CommandResult::Success;
}

bool BlindCopyCommand::getReverseCommandString(std::string& element) const {
    if (noReverse_ || failed_) return true;
    return makeElement("DeleteFile", {{"target", target_.AsNative()}}, element);
}

}  // namespace NB
