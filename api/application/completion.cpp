#include "api/application/application_log.h"
#include "api/application/application_manager.h"
#include "api/application/uninstaller_registration.h"
#include "engine/core/exceptions.h"
#include "engine/database/db_helper.h"
#include "engine/tasks/package_processor.h"
#include "util/files/file_system_utils.h"

namespace NB {

size_t ApplicationManager::processAllPackages(PackageProcessor& processor) const {
    for (const NBTAVPackage* package : packagesToProcess_) {
        processSpecifiedPackage(processor, package);
    }
    return packagesToProcess_.size();
}

void ApplicationManager::processSpecifiedPackage(PackageProcessor& processor, const NBTAVPackage* package) {
    processor.processPackage(package);
}

void ApplicationManager::handleNoPackageToProcess() {
    kApplicationLog.warn("There is no package to proccess");
    if (workflowType_ == NBWorkflowType::AddLanguage) {
        NBTAVDBHelper db(kDBOpenReadWrite);
        db.setProductMetaInfo(installedProduct_->key(), kProductMetaInstallLang, installLanguage(),
                              MetaWrite::Append);
        db.commit();
    } else if (workflowType_ != NBWorkflowType::Repair && workflowType_ != NBWorkflowType::Download) {
        performWorkflowCompleteAction();
    }
}

void ApplicationManager::performWorkflowCompleteAction() {
    switch (workflowType_) {
    case NBWorkflowType::Repair:
    case NBWorkflowType::Download:
        break;
    case NBWorkflowType::Uninstall:
        recordUninstall();
        break;
    default:
        recordInstall();
    }
    FileSystemUtils::CleanKelvoTempFolders(FileSystemPath(installDirectory()));
}

void ApplicationManager::restoreMissingUninstaller() {
    // The description is unchecked, so only one that names a recorded product may name a file.
    if (product_->key() != key() || HasARPEntry(product_->getAPPGUID())) return;
    const std::string directory = NBTAVDBHelper(kDBOpenReadOnly).getProductInstallDir(key());
    if (directory.empty()) return;

    populateSystemProperties();
    properties_.setProperty("installDir", directory);
    UpdateARPEntry(product_->getAPPGUID(), *this);
}

void ApplicationManager::recordInstall() {
    // Removing an old package takes an emptied directory along, and a product without one is not installed.
    createInstallDirectory();

    const bool replaces = workflowType_ == NBWorkflowType::InstallUpdate;
    NBTAVDBHelper db(kDBOpenReadWrite);
    const std::vector<ProductKey> needed = replaces && carriesDependencies_
                                               ? db.getProductDependencyInfo(installedProduct_->key())
                                               : std::vector<ProductKey>{};
    // First, because the old version may be the base version, under which the new one records itself.
    if (replaces) db.deleteProduct(installedProduct_->key());
    product_->saveToDB(db);
    for (const ProductKey& dependency : needed) {
        db.setProductDependencyInfo(product_->key(), dependency, DependencyOperation::Add);
    }

    // The uninstaller's arguments reach the disk before the record of what they remove, and go again if that
    // record cannot be committed. The replaced version's go before its records do: a version recorded
    // without them gets them back at the next install request, but nothing would ever remove arguments that
    // name no recorded version.
    const std::string name = product_->getAPPGUID();
    const std::string replaced = replaces ? installedProduct_->getAPPGUID() : "";
    try {
        UpdateARPEntry(name, *this);
        if (replaces && name != replaced) RemoveARPEntry(replaced, *this);
        db.commit();
    } catch (...) {
        if (name != replaced) forgetRegistration(name);
        throw;
    }
    const std::lock_guard lock(installDirectoryMutex_);
    isRecorded_ = true;
}

void ApplicationManager::forgetRegistration(const std::string& name) const {
    try {
        RemoveARPEntry(name, *this);
    } catch (const CException&) {
        // The failure that led here is the one that the host is told; this one is in the log.
    }
}

void ApplicationManager::recordUninstall() {
    const ProductKey installed = installedProduct_->key();
    NBTAVDBHelper db(kDBOpenReadWrite);
    db.deleteProduct(installed);
    db.deleteProduct({installed.sapCode, getBaseVersion(), installed.platform});
    // Before the records go, so that a failure leaves them to lead a rerun to what is left.
    RemoveARPEntry(installedProduct_->getAPPGUID(), *this);
    db.commit();
}

}  // namespace NB
