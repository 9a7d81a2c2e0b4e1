#include "engine/install/command_task.h"

#include "commands/determined_properties.h"
#include "engine/core/exceptions.h"
#include "engine/core/status_mapping.h"
#include "engine/core/utilities.h"
#include "engine/install/conflicting_processes.h"
#include "engine/model/product.h"
#include "engine/tasks/running_task.h"
#include "platform/io.h"

namespace NB {

NBProperty getPropertyForCmdEngine(const NBTAVPackage& package, CommandSource source) {
    const NBTAVProduct& product = package.parent();
    NBProperty bag = product.owner().properties().snapshot();
    NBCommonUtils::RemoveDeterminedProperties(bag);
    NBCommonUtils::LoadDeterminedProperties(bag);

    bag.setProperty("InstallDir", product.installDirectory());
    bag.setProperty("InstallLang", product.getProperty("installLanguage"));
    bag.setProperty("Platform", product.getProperty("Platform"));
    bag.setProperty("ProcessorFamily", package.getProperty("ProcessorFamily"));
    bag.setProperty("SetPermission", "true");

    // The mode is decided here, whatever the request or the description may say.
    if (source == CommandSource::StoredFile) {
        bag.setProperty("uninstall", "1");
    } else {
        bag.removeProperty("uninstall");
        bag.setProperty("StagingFolder", JoinPath(package.extractFolder, package.payloadFolderName()));
        bag.setProperty("SourceFolder", package.extractFolder);
        bag.setProperty("currentPackageName", package.name());
    }
    return bag;
}

void requireNoConflictingProcess(RunningTask& task, const HostLog& log) {
    std::string report;
    if (!IsConflictingProcessRunning(task.package().parent().conflictingProcesses, report)) return;

    log.error("Conflicting processes found running. Conflicting Processes '%s'", report);
    task.waitForAction(NBTAV_ERROR_CONFLICTING_PROCESSES, report);
    task.stopIfCancelled();
    throw RException();
}

// Passing over what could not be looked at would drop its record and leave it on the disk for good.
void failUntoldPath(const HostLog& log, CommandResult result, const std::string& path, int fault) {
    throw failure(log, machineFaultStatus(fault).value_or(getCmdEngineErrorCode(result)),
                  "Unable to tell what is at '%s': %s", path, platform::errorText(fault));
}

}  // namespace NB
