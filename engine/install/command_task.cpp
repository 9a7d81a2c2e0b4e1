#include "engine/install/command_task.h"

#include "commands/determined_properties.h"
#include "engine/core/exceptions.h"
#include "engine/core/utilities.h"
#include "engine/install/conflicting_processes.h"
#include "engine/model/product.h"
#include "engine/tasks/running_task.h"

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

}  // namespace NB
