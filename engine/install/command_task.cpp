#include "engine/install/command_task.h"

#include "commands/determined_properties.h"
#include "commands/operations/basic_command.h"
#include "engine/core/exceptions.h"
#include "engine/core/status_mapping.h"
#include "engine/core/utilities.h"
#include "engine/install/conflicting_processes.h"
#include "engine/model/product.h"
#include "engine/tasks/running_task.h"
#include "platform/durability.h"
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
        // An update replaces a package, not what the user made of its preference files: they go only with
        // the product, as the host's request says.
        if (product.owner().workflowType() != NBWorkflowType::Uninstall) {
            bag.setProperty("DeleteUserPreferences", "false");
        }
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

void noteChangesOf(const NBCommand& command, platform::ChangedVolumes& changed) {
    if (const auto* own = dynamic_cast<const BasicCommand*>(&command)) {
        for (const std::string& item : own->changedItems()) {
            changed.noteChangeOf(item);
        }
    }
}

void requireOnDisk(platform::ChangedVolumes& changed, const NBTAVPackage& package, const HostLog& log) {
    for (const std::string& folder : changed.folders()) {
        DeleteStaleTemporaryFilesIn(folder, package.parent().owner().began());
    }
    std::string failed;
    if (changed.flush(&failed)) return;
    const int error = errno;
    throw failure(log, machineFaultStatus(error).value_or(NBTAV_ERROR_UNEXPECTED),
                  "Failed to flush the changes of package %s in '%s' to disk: %s", package.getPackageString(),
                  failed, platform::errorText(error));
}

}  // namespace NB
