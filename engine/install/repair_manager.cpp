#include "engine/install/repair_manager.h"

#include "engine/core/exceptions.h"
#include "engine/install/stored_command_files.h"
#include "engine/install/stored_command_runner.h"
#include "engine/tasks/running_task.h"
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
        StoredCommandRunner runner(task, StoredFileKind::Repair, kLog);
        runner.loadCommands();
        runner.executeCommands();
    } catch (const CException& error) {
        kLog.fatal("Error occurred in repair of package %s. Error code: '%d' ", package.getPackageString(),
                   error.code());
        task.fail(error.code(), error.reason());
    }
    task.reportComplete(package.extractSize());
}

}  // namespace NB
