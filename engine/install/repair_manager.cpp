#include "engine/install/repair_manager.h"

#include "engine/core/exceptions.h"
#include "engine/install/command_task.h"
#include "engine/install/stored_command_files.h"
#include "engine/install/stored_command_runner.h"
#include "engine/model/product.h"
#include "engine/tasks/running_task.h"
#include "platform/durability.h"
#include "util/files/file_utils.h"

namespace NB {
namespace {

constexpr HostLog kLog("RepairManager");

}  // namespace

std::string RepairManager::deleteRepairDataFromDisk(const NBTAVPackage& package) {
    return deleteStoredCommandFile(package, StoredFileKind::Repair, kLog);
}

void RepairManager::execute(RunningTask& task) {
    const NBTAVPackage& package = task.package();
    try {
        kLog.debug("Populating repair data for package='%s' and version='%s'", package.name(),
                   package.version());
        platform::ChangedVolumes changed;
        StoredCommandRunner runner(task, StoredFileKind::Repair, kLog, changed);
        runner.loadCommands();
        runner.executeCommands();
        // The repair is told to be complete only once what it put back is on the disk.
        changed.noteChangesIn(package.parent().installDirectory());
        requireOnDisk(changed, package, kLog);
    } catch (const CException& error) {
        kLog.fatal("Error occurred in repair of package %s. Error code: '%d' ", package.getPackageString(),
                   error.code());
        task.fail(error.code(), error.reason());
    }
    task.reportComplete(package.extractSize());
}

}  // namespace NB
