#include "engine/install/stored_command_runner.h"

#include "engine/core/exceptions.h"
#include "engine/core/status_mapping.h"
#include "engine/core/utilities.h"
#include "engine/install/command_task.h"
#include "engine/install/successor_files.h"
#include "engine/tasks/running_task.h"
#include "util/files/file_system_utils.h"
#include "util/files/file_utils.h"

namespace NB {
namespace {

namespace FileUtils = IXELUtils::FileUtils;

// Commands have no size of their own, so the package's is spread over them in units of this many bytes.
constexpr uint64_t kProgressUnit = 2 << 20;

bool isRemoval(const NBCommand& command) {
    switch (command.getCommandType()) {
    case NBCommandType::DeleteFile:
    case NBCommandType::DeleteDirectory:
    case NBCommandType::DeleteSymlink:
        return true;
    default:
        return false;
    }
}

// A machine that fails to remove a file is reported as it is when it fails to write one.
nbtavStatus removalFailureStatus(CommandResult result, const NBErrorDetail& detail) {
    return machineFaultStatus(detail.systemError).value_or(getCmdEngineErrorCode(result));
}

}  // namespace

StoredCommandRunner::StoredCommandRunner(RunningTask& task, StoredFileKind kind, const HostLog& log)
    : task_(task),
      log_(log),
      kind_(kind),
      file_(kind == StoredFileKind::Uninstall ? task.package().uninstallTAVX : task.package().repairTAVX),
      words_(kind == StoredFileKind::Uninstall ? Wording{"Uninstall", "Uninstall", "uninstall", "un-install"}
                                               : Wording{"Repair", "repair", "repair", "repair"}),
      bag_(getPropertyForCmdEngine(task.package(), CommandSource::StoredFile)) {}

void StoredCommandRunner::loadCommands() {
    if (!isFileIntact()) return;

    const nbtavStatus status =
        getCmdEngineErrorCode(nbCmdEngineGetCommands(file_.path, bag_, commands_, nullptr));
    if (status != NBTAV_OK) {
        log_.warn("Warning (Code = %d) generating command from %s tavx '%s'", status, words_.file,
                  file_.path);
    }
    spareSuccessorFiles(task_.package(), commands_);
}

void StoredCommandRunner::executeCommands() {
    task_.stopIfCancelled();

    const uint64_t units = task_.package().extractSize() / kProgressUnit;
    const uint64_t commandsPerUnit = units == 0 ? 0 : commands_.size() / units;

    log_.debug("Executing %s commands", words_.commands);
    uint64_t executed = 0;
    nbtavStatus removalFailure = NBTAV_OK;
    NBErrorDetail failedRemoval;
    for (const auto& command : commands_) {
        const CommandResult result = command->execute();
        if (const nbtavStatus status = getCmdEngineErrorCode(result); status != NBTAV_OK) {
            log_.warn("Warning (Code = %d) executing command %s", status, command->getCommandName());
            if (kind_ == StoredFileKind::Uninstall && isRemoval(*command) && removalFailure == NBTAV_OK) {
                failedRemoval = *command->getErrorDetail();
                removalFailure = removalFailureStatus(result, failedRemoval);
            }
        }
        if (commandsPerUnit != 0 && ++executed % commandsPerUnit == 0) task_.reportProgress(kProgressUnit);
    }
    FileSystemUtils::CleanKelvoTempFolders(FileSystemPath(bag_.getExpandedProperty("INSTALLDIR")));
    if (removalFailure == NBTAV_OK) return;
    throw failure(log_, removalFailure, "Unable to remove all files of package '%s' (Code = %d): '%s': %s",
                  task_.package().name(), removalFailure, failedRemoval.filePath, failedRemoval.errorText);
}

bool StoredCommandRunner::isFileIntact() const {
    constexpr nbtavStatus kCode = NBTAV_WARNING_STORED_FILE;

    if (!FileUtils::PathExists(file_.path)) {
        log_.warn("%s data '%s' could not be found, Warning (Code = %d)", words_.subject, file_.path, kCode);
        return false;
    }
    task_.stopIfCancelled();

    if (file_.hash.empty()) {
        log_.warn("%s xml hash not found for package '%s', Warning (Code = %d)", words_.subject,
                  task_.package().name(), kCode);
        return false;
    }
    std::string text;
    if (!FileUtils::LoadContentOfFileAtPath(file_.path, text)) {
        log_.warn("Unable to load %s data '%s', Warning (Code = %d)", words_.data, file_.path, kCode);
        return false;
    }
    if (GetSHA1Hash(text) != file_.hash) {
        log_.warn("%s data invalid at '%s', Warning (Code = %d)", words_.subject, file_.path, kCode);
        return false;
    }
    return true;
}

}  // namespace NB
