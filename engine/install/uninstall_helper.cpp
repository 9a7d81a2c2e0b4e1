#include "engine/install/uninstall_helper.h"

#include "engine/coexistence/pdb_helper.h"
#include "engine/core/exceptions.h"
#include "engine/core/status_mapping.h"
#include "engine/database/db_helper.h"
#include "engine/install/command_task.h"
#include "engine/install/repair_manager.h"
#include "engine/install/stored_command_files.h"
#include "engine/install/stored_command_runner.h"
#include "engine/model/product.h"
#include "engine/tasks/running_task.h"
#include "platform/durability.h"
#include "platform/io.h"
#include "util/files/file_utils.h"

namespace NB {
namespace {

constexpr HostLog kLog("UninstallHelper");

void noteRemoval(const NBTAVProduct& product) {
    // The note goes only with the product's record, which an added language keeps.
    if (product.owner().workflowType() == NBWorkflowType::AddLanguage) return;

    // Read apart: a transaction that has read does not wait for another writer.
    if (NBTAVDBHelper(kDBOpenReadOnly).hasRemovalBegun(product.key())) return;
    NBTAVDBHelper::commitRemovalBegun(product.key(), product.installDirectory());
}

}  // namespace

UnInstallHelper::UnInstallHelper(RunningTask& task) : task_(task), package_(task.package()) {}

void UnInstallHelper::execute() {
    try {
        if (!task_.databaseOnly()) {
            executeUninstallCommand();
            deleteUnInstallDataFromDisk();
        }
        updateDBForUnInstall();
    } catch (const CException& error) {
        kLog.fatal("Error occurred in uninstall of package %s. Error code: '%d' ",
                   package_.getPackageString(), error.code());
        task_.fail(error.code(), error.reason());
    }
    task_.reportComplete(package_.extractSize());
}

void UnInstallHelper::executeUninstallCommand() {
    kLog.debug("Populating un-install data for package='%s' and version='%s'", package_.name(),
               package_.version());
    requireNoConflictingProcess(task_, kLog);

    changed_.noteChangesIn(package_.parent().installDirectory());
    StoredCommandRunner runner(task_, StoredFileKind::Uninstall, kLog, changed_);
    runner.loadCommands();
    task_.stopIfCancelled();
    noteRemoval(package_.parent());
    if (releaseSharedPayload()) runner.executeCommands();
}

// False if the package's files are still needed.
bool UnInstallHelper::releaseSharedPayload() const {
    if (package_.kovaCode().empty()) return true;
    task_.stopIfCancelled();

    PDBHelper pdb(kMirtiOpenReadWrite);
    package_.updatePDBForUninstall(pdb);
    if (!package_.isKOVADependent(pdb)) return true;
    kLog.debug("Skipping uninstallation of package: %s. It is ref counted in KOVA pdb", package_.name());
    return false;
}

// The stored lists go before the record that names them: a failure leaves the record to lead a rerun to
// them.
void UnInstallHelper::deleteUnInstallDataFromDisk() {
    for (const std::string& path : {deleteStoredCommandFile(package_, StoredFileKind::Uninstall, kLog),
                                    RepairManager::deleteRepairDataFromDisk(package_)}) {
        if (!path.empty()) changed_.noteChangeOf(path);
    }
}

// What the package's files and lists were is gone from every disk before its record is: otherwise a power
// cut could bring back files that nothing records, and nothing would ever remove.
void UnInstallHelper::updateDBForUnInstall() {
    requireOnDisk(changed_, package_, kLog);

    const PackageKey key = package_.key();
    NBTAVDBHelper db(kDBOpenReadWrite);
    kLog.debug("Updating DB for SapCode=%s Version=%s Package=%s PackageVersion=%s", key.product.sapCode,
               key.product.version, key.name, key.version);
    db.deletePackage(key);
    if (!package_.kovaCode().empty()) package_.removeKOVADependency();
    db.commit();
}

}  // namespace NB
