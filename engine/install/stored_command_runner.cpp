#include "engine/install/stored_command_runner.h"

#include <cerrno>
#include <vector>

#include "commands/operations/folder_removals.h"
#include "engine/core/disk_answers.h"
#include "engine/core/exceptions.h"
#include "engine/core/status_mapping.h"
#include "engine/core/utilities.h"
#include "engine/install/command_task.h"
#include "engine/install/successor_files.h"
#include "engine/tasks/running_task.h"
#include "platform/io.h"
#include "util/files/file_system_utils.h"
#include "util/files/file_utils.h"

namespace NB {
namespace {

namespace FileUtils = IXELUtils::FileUtils;

// Commands have no size of their own, so the package's is spread over them in units of this many bytes.
constexpr uint64_t kProgressUnit = 2 << 20;

// Reports the package's size spread over its commands.
struct Progress {
    RunningTask& task;
    const uint64_t commandsPerUnit;
    uint64_t executed = 0;

    void advance(size_t commands) {
        for (; commands > 0; --commands) {
            if (commandsPerUnit != 0 && ++executed % commandsPerUnit == 0) task.reportProgress(kProgressUnit);
        }
    }
};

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

// Every command's failure is a warning here but an uninstall's removal, and one that the machine is at fault
// for.
nbtavStatus StoredCommandRunner::failureStatus(const NBCommand& command, CommandResult result,
                                               const NBErrorDetail& detail) const {
    if (kind_ == StoredFileKind::Uninstall && isRemoval(command)) return removalFailureStatus(result, detail);
    return failingMachineStatus(detail.systemError).value_or(NBTAV_OK);
}

StoredCommandRunner::StoredCommandRunner(RunningTask& task, StoredFileKind kind, const HostLog& log,
                                         platform::ChangedVolumes& changed)
    : task_(task),
      log_(log),
      kind_(kind),
      file_(kind == StoredFileKind::Uninstall ? task.package().uninstallTAVX : task.package().repairTAVX),
      words_(kind == StoredFileKind::Uninstall ? Wording{"Uninstall", "Uninstall", "uninstall", "un-install"}
                                               : Wording{"Repair", "repair", "repair", "repair"}),
      bag_(getPropertyForCmdEngine(task.package(), CommandSource::StoredFile)),
      changed_(changed) {}

void StoredCommandRunner::loadCommands() {
    if (!isFileIntact()) return;

    const nbtavStatus status = getCmdEngineErrorCode(answeringFaults(log_, [&] {
        return nbCmdEngineGetCommandsFromFileContent(content_, file_.path, bag_, commands_, nullptr);
    }));
    // Without its commands an uninstall would leave the package's files for good, and drop its record.
    if (status != NBTAV_OK && (kind_ == StoredFileKind::Uninstall || status == NBTAV_ERROR_OUT_OF_MEMORY)) {
        throw NB::failure(log_, status, "Unable to make the commands of %s data '%s' (Code = %d)",
                          words_.data, file_.path, status);
    }
    if (status != NBTAV_OK) {
        log_.warn("Warning (Code = %d) generating command from %s tavx '%s'", status, words_.file,
                  file_.path);
    }
    spareSuccessorFiles(task_.package(), commands_);
}

void StoredCommandRunner::executeCommands() {
    task_.stopIfCancelled();

    const uint64_t units = task_.package().extractSize() / kProgressUnit;
    Progress progress{.task = task_, .commandsPerUnit = units == 0 ? 0 : commands_.size() / units};

    log_.debug("Executing %s commands", words_.commands);
    nbtavStatus failure = NBTAV_OK;  // the first that fails the package
    NBErrorDetail failed;
    const auto settle = [&](const NBCommand& command, CommandResult result) {
        noteChangesOf(command, changed_);
        const nbtavStatus status = getCmdEngineErrorCode(result);
        if (status == NBTAV_OK) return;
        log_.warn("Warning (Code = %d) executing command %s", status, command.getCommandName());
        if (failure == NBTAV_OK) {
            failed = *command.getErrorDetail();
            failure = failureStatus(command, result, failed);
        }
    };

    // Removals in a row run together; every other command stays between those before and after it.
    std::vector<NBCommand*> removals;
    const auto runPendingRemovals = [&] {
        size_t told = 0;
        const std::vector<CommandResult> results = runRemovals(removals, [&](size_t finished) {
            progress.advance(finished - told);
            told = finished;
        });
        for (size_t index = 0; index < removals.size(); ++index) {
            settle(*removals[index], results[index]);
        }
        removals.clear();
    };
    for (const auto& command : commands_) {
        if (isFolderRemoval(*command)) {
            removals.push_back(command.get());
            continue;
        }
        runPendingRemovals();
        settle(*command, command->execute());
        progress.advance(1);
    }
    runPendingRemovals();

    FileSystemUtils::CleanKelvoTempFolders(FileSystemPath(bag_.getExpandedProperty("INSTALLDIR")));
    if (failure == NBTAV_OK) return;
    const char* work = kind_ == StoredFileKind::Uninstall ? "remove" : "repair";
    throw NB::failure(log_, failure, "Unable to %s all files of package '%s' (Code = %d): '%s': %s", work,
                      task_.package().name(), failure, failed.filePath, failed.errorText);
}

bool StoredCommandRunner::isFileIntact() {
    constexpr nbtavStatus kCode = NBTAV_WARNING_STORED_FILE;

    if (!isThere(FileUtils::PathExists(file_.path), log_, file_.path)) {
        log_.warn("%s data '%s' could not be found, Warning (Code = %d)", words_.subject, file_.path, kCode);
        return false;
    }
    task_.stopIfCancelled();

    if (file_.hash.empty()) {
        log_.warn("%s xml hash not found for package '%s', Warning (Code = %d)", words_.subject,
                  task_.package().name(), kCode);
        return false;
    }
    if (!FileUtils::LoadContentOfFileAtPath(file_.path, content_)) {
        // Only bytes that are no text say something of the file; a read that fails says nothing of it.
        if (const int error = errno; error != 0) {
            throw NB::failure(log_, unansweredStatus(error), "Unable to load %s data '%s': %s", words_.data,
                              file_.path, platform::errorText(error));
        }
        log_.warn("Unable to load %s data '%s', Warning (Code = %d)", words_.data, file_.path, kCode);
        return false;
    }
    if (GetSHA1Hash(content_) != file_.hash) {
        log_.warn("%s data invalid at '%s', Warning (Code = %d)", words_.subject, file_.path, kCode);
        return false;
    }
    return true;
}

}  // namespace NB
