#include "engine/install/install_helper.h"

#include <optional>
#include <utility>

#include "engine/core/disk_answers.h"
#include "engine/core/exceptions.h"
#include "engine/core/status_mapping.h"
#include "engine/core/utilities.h"
#include "engine/database/db_helper.h"
#include "engine/database/target_folder_list.h"
#include "engine/install/command_task.h"
#include "engine/install/stored_command_files.h"
#include "engine/model/product.h"
#include "engine/tasks/running_task.h"
#include "platform/durability.h"
#include "platform/io.h"
#include "platform/path_walk.h"
#include "platform/work_folder.h"
#include "util/xml/xml_parser.h"

namespace NB {
namespace {

constexpr HostLog kLog("InstallHelper");

// A failed command is told to the host as its error detail, "{PATH,ERROR,DETAIL}", after the line that
// names the command.
CException commandFailure(nbtavStatus status, const NBErrorDetail& detail) {
    return failure(kLog, status, "%s", NBUtilConvertErrorDetailToString(detail));
}

}  // namespace

InstallHelper::InstallHelper(RunningTask& task) : task_(task), package_(task.package()) {}

void InstallHelper::execute() {
    try {
        if (!task_.databaseOnly()) {
            // The assets are taken from the folder that was extracted into, whatever has taken its name
            // since.
            std::optional<platform::FolderHold> hold;
            if (package_.extractedFolder)
                hold.emplace(package_.extractFolder, package_.extractedFolder.fd.get());
            populateInstallData();
            executeInstallCommands();
            hold.reset();
            writeUnInstallDataToDisk();
        }
        updateDBForInstall();
    } catch (const CException& error) {
        kLog.fatal("Error occurred in install of package %s. Error code: '%d'", package_.getPackageString(),
                   error.code());
        task_.fail(error.code(), error.reason());
    }
    performInstallCompleteAction();
    task_.reportComplete(package_.extractSize());
}

bool InstallHelper::getIsFatalForStatusCode(nbtavStatus status) {
    return !isCommandWarning(status);
}

void InstallHelper::populateInstallData() {
    requireNoConflictingProcess(task_, kLog);
    kLog.debug("Populating install data for package='%s' and version='%s'", package_.name(),
               package_.version());
    const std::string packageXml = readPackageXml();
    checkExtractedPackage(packageXml);
    task_.stopIfCancelled();

    const NBProperty bag = getPropertyForCmdEngine(package_, CommandSource::PackageXml);
    preservesInstallData_ = !bag.getProperty("PreserveInstallData").empty();

    // An entry that is named like an installed path would be taken for one, and deleted at uninstall.
    package_.removeTAVXFileFromList();
    std::erase_if(package_.extractedFiles,
                  [](const AssetItem& entry) { return isInstalledPath(entry.target); });

    AssetCommandMetaData assets{.extractedFiles = &package_.extractedFiles};
    std::string failedAsset;
    const nbtavStatus status = getCmdEngineErrorCode(answeringFaults(kLog, [&] {
        return nbCmdEngineGetCommandsFromFileContent(packageXml, package_.packageXml, bag, commands_, &assets,
                                                     &failedAsset);
    }));
    if (status != NBTAV_OK) {
        if (getIsFatalForStatusCode(status)) {
            if (failedAsset.empty()) {
                throw failure(kLog, status,
                              "Error (%d) in getting commands for package %s from tavx at path '%s'", status,
                              package_.getPackageString(), package_.packageXml);
            }
            kLog.fatal("Error (%d) in getting commands for package %s from tavx at path '%s'", status,
                       package_.getPackageString(), package_.packageXml);
            throw commandFailure(status, {.filePath = failedAsset});
        }
        kLog.warn("Warning (%d) in getting commands for tavx at path '%s'", status, package_.packageXml);
    }

    settleTargets(bag, assets.targetDirectories, package_.extractedFiles);
    for (std::string folder : assets.targetDirectories) {
        bag.expand(folder);
        changed_.noteChangesIn(folder);
    }
    package_.targetFolders.merge(assets.targetDirectories);
}

std::string InstallHelper::readPackageXml() const {
    const platform::PrivateFolder& folder = package_.extractedFolder;
    const auto file =
        folder ? platform::openBelow(folder.fd.get(), package_.packageXmlInFolder) : std::nullopt;
    if (!file || !S_ISREG(file->status.st_mode)) {
        const int error = file ? 0 : errno;
        throw failure(kLog, machineFaultStatus(error).value_or(NBTAV_ERROR_PACKAGE_XML),
                      "Tavx path not found at path '%s'", package_.packageXml);
    }
    auto bytes = platform::readToEnd(file->fd.get());
    if (!bytes) {
        const int error = errno;
        throw failure(kLog, machineFaultStatus(error).value_or(NBTAV_ERROR_PACKAGE_XML),
                      "Failed to initialize xml at path '%s'", package_.packageXml);
    }
    return std::move(*bytes);
}

void InstallHelper::checkExtractedPackage(const std::string& packageXml) const {
    IXELUtils::XMLParser document;
    if (!document.initWithXMLFileContents(packageXml)) {
        throw failure(kLog, NBTAV_ERROR_PACKAGE_XML, "Failed to initialize xml at path '%s'",
                      package_.packageXml);
    }
    std::string name;
    document.stringValueForXQuery("/Package/PackageName", name);
    if (name != package_.name()) {
        throw failure(kLog, NBTAV_ERROR_PACKAGE_XML,
                      "Package name mismatched from application.json (%s) and package xml ('%s')",
                      package_.name(), name);
    }
}

void InstallHelper::executeInstallCommands() {
    task_.stopIfCancelled();
    kLog.debug("Executing install commands");

    for (const auto& command : commands_) {
        const CommandResult result = command->execute();
        noteChangesOf(*command, changed_);
        const nbtavStatus status = commandFailureStatus(result, command->getErrorDetail()->systemError);
        if (status == NBTAV_OK) {
            keepElementsOf(*command);
        } else if (!getIsFatalForStatusCode(status)) {
            kLog.warn("Warning (Code = %d) executing in command '%s' for package: '%s', version:%s", status,
                      command->getCommandName(), package_.name(), package_.version());
        } else {
            kLog.fatal("Error (Code = %d) executing in command '%s' for package: '%s', version:%s", status,
                       command->getCommandName(), package_.name(), package_.version());
            throw commandFailure(status, *command->getErrorDetail());
        }
    }
}

void InstallHelper::keepElementsOf(const NBCommand& command) {
    std::string reverse;
    command.getReverseCommandString(reverse);
    if (!reverse.empty()) uninstallElements_.push_back(std::move(reverse));

    std::string repair;
    if (preservesInstallData_) command.getRepairCommandString(repair);
    if (!repair.empty()) repairElements_.push_back(std::move(repair));
}

void InstallHelper::writeUnInstallDataToDisk() {
    if (task_.isCancelled()) {
        kLog.debug("Installation is cancelled");
        throw EException();
    }
    package_.uninstallTAVX = writeStoredCommandFile(
        package_, StoredFileKind::Uninstall, std::exchange(package_.extractedFiles, {}), uninstallElements_);
    if (preservesInstallData_) {
        package_.repairTAVX = writeStoredCommandFile(package_, StoredFileKind::Repair, {}, repairElements_);
    }
}

void InstallHelper::updateDBForInstall() {
    task_.stopIfCancelled();
    if (package_.linkedPackage) takeOverStoredFiles(*package_.linkedPackage);
    makeWrittenFilesDurable();

    NBTAVDBHelper db(kDBOpenReadWrite);
    package_.saveToDB(db);
    if (!package_.kovaCode().empty()) package_.addKOVADependency();
    db.commit();
}

void InstallHelper::makeWrittenFilesDurable() {
    changed_.noteChangesIn(package_.parent().installDirectory());
    for (const std::string& path : {package_.uninstallTAVX.path, package_.repairTAVX.path}) {
        if (!path.empty()) changed_.noteChangeOf(path);
    }
    requireOnDisk(changed_, package_, kLog);
}

void InstallHelper::takeOverStoredFiles(const NBTAVPackage& replaced) {
    package_.uninstallTAVX = replaced.uninstallTAVX;
    package_.repairTAVX = replaced.repairTAVX;
    package_.targetFolders.insert(replaced.targetFolders.begin(), replaced.targetFolders.end());

    const std::string path = storedCommandFilePath(package_, StoredFileKind::Uninstall);
    changed_.noteChangeOf(replaced.uninstallTAVX.path);
    if (NBTAVforceRenamePathToPath(replaced.uninstallTAVX.path, path)) {
        package_.uninstallTAVX.path = path;
    } else {
        kLog.warn("Failed to rename existing uninstall xml '%s' to '%s'", replaced.uninstallTAVX.path, path);
    }
}

void InstallHelper::performInstallCompleteAction() {
    if (!package_.extractedFolder) return;

    kLog.debug("Cleaning up extract folder at path '%s'", package_.extractFolder);
    package_.removeWorkFolders();
}

}  // namespace NB
