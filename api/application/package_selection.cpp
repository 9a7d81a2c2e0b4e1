#include <algorithm>
#include <new>

#include "api/application/application_log.h"
#include "api/application/application_manager.h"
#include "engine/conditions/expression_evaluator.h"
#include "engine/core/disk_answers.h"
#include "engine/core/exceptions.h"
#include "engine/core/status_mapping.h"
#include "engine/core/utilities.h"
#include "engine/database/db_helper.h"
#include "engine/tasks/package_processor.h"
#include "nbtav/os_utils.h"
#include "platform/io.h"
#include "util/files/file_utils.h"

namespace NB {
namespace {

namespace OSUtils = IXELUtils::OSUtils;

std::string osVersion() {
    OSUtils::OSVersion version;
    std::string text;
    OSUtils::GetCurrentOSVersion(version);
    OSUtils::GetOSVersionStringFromOSVersion(version, text);
    return text;
}

std::string osProcessorFamily() {
    auto bitness = OSUtils::OSBitness::Bits32;
    OSUtils::GetCurrentOSBitness(bitness);
    return bitness == OSUtils::OSBitness::Bits64 ? "64-bit" : "32-bit";
}

void sortPackages(NBTAVProduct& product, bool (*comesBefore)(const NBTAVPackage&, const NBTAVPackage&)) {
    std::ranges::stable_sort(product.packages, comesBefore, &std::unique_ptr<NBTAVPackage>::operator*);
}

}  // namespace

void ApplicationManager::sortPackagesBySequenceNumber() {
    if (product_) {
        kApplicationLog.info("Sorting packages to install");
        sortPackages(*product_, NBTAVPackage::sortBySequenceNumberIncreasing);
    } else {
        kApplicationLog.info("Sorting packages to %s",
                             workflowType_ == NBWorkflowType::Repair ? "repair" : "uninstall");
        sortPackages(*installedProduct_, NBTAVPackage::sortBySequenceNumberDecreasing);
    }
}

void ApplicationManager::selectPackagesWithAction(PackageProcessor& processor) {
    switch (workflowType_) {
    case NBWorkflowType::Uninstall:
        return selectPackagesToUninstall(processor);
    case NBWorkflowType::Repair:
        return selectPackagesToRepair(processor);
    case NBWorkflowType::Download:
        return selectPackagesToDownload(processor);
    default:
        return selectPackagesToInstall(processor);
    }
}

bool ApplicationManager::evaluateInstallConditions(const NBTAVPackage& package) const {
    kApplicationLog.debug("checking package '%s' with version '%s'", package.name(), package.version());
    const std::string& condition = package.getProperty("Condition");
    if (condition.empty()) return true;
    if (properties_.getProperty("IgnorePackageCondition") == "true") {
        kApplicationLog.trace("Ignoring package condition %s check on package", condition);
        return true;
    }

    try {
        ExpressionEvaluator evaluator;
        evaluator.addStringVariable("installLanguage", installLanguage());
        kApplicationLog.debug("Product install language is set to '%s'", installLanguage());
        evaluator.addVersionVariable("OSVersion", osVersion());
        kApplicationLog.debug("Current OS Version is '%s'", osVersion());
        evaluator.addStringVariable("OSProcessorFamily", osProcessorFamily());
        if (evaluator.evaluate(condition)) return true;
    } catch (const CException& error) {
        kApplicationLog.fatal(
            "Error occurred in Expression Evaluator for expression '%s', check the expression", condition);
        throw error.within("Package " + package.name() + " condition '" + condition + "'");
    } catch (const std::bad_alloc&) {
        throw failure(kApplicationLog, NBTAV_ERROR_OUT_OF_MEMORY,
                      "Out of memory in evaluating the condition '%s' of package %s", condition,
                      package.name());
    } catch (const std::exception& error) {
        throw failure(kApplicationLog, NBTAV_ERROR_INVALID_DESCRIPTION,
                      "Unknown error '%s' occurred in Expression Evaluator for the condition '%s' of package %s",
                      error.what(), condition, package.name());
    }
    kApplicationLog.debug("Package install condition '%s' evaluated to false", condition);
    return false;
}

void ApplicationManager::selectPackagesToInstall(PackageProcessor& processor) {
    std::set<const NBTAVPackage*> rejected;
    for (const auto& package : product_->packages) {
        if (evaluateInstallConditions(*package)) {
            selectForInstall(*package, processor);
        } else {
            kApplicationLog.debug("package '%s' rejected as install condition failed ", package->name());
            rejected.insert(package.get());
        }
    }
    if (!installedProduct_) return;

    // An added language leaves the other languages' packages alone, although their conditions fail now.
    const bool isUpdate = workflowType_ == NBWorkflowType::InstallUpdate;
    for (const auto& installed : installedProduct_->packages) {
        // Of several new packages with its name, one may have been rejected and another have replaced it.
        if (installed->linkedPackage) continue;
        const NBTAVPackage* successor = product_->getPackageWithName(installed->name());
        if (!successor || (isUpdate && rejected.contains(successor))) {
            packagesToProcess_.push_back(installed.get());
            processor.uninstallPackage(installed.get(), progress_);
        }
    }
}

void ApplicationManager::selectForInstall(NBTAVPackage& package, PackageProcessor& processor) {
    NBTAVPackage* replaced =
        installedProduct_ ? installedProduct_->getPackageWithName(package.name()) : nullptr;
    const bool databaseOnly =
        replaced && replaced->version() == package.version() && replaced->isWhole && !replacesEveryPackage_;
    if (databaseOnly) {
        if (workflowType_ == NBWorkflowType::AddLanguage) return;
        kApplicationLog.debug("Package %s selected but only DB operation required.",
                              package.getPackageString());
        package.linkedPackage = replaced;
    }

    if (replaced) {
        replaced->linkedPackage = &package;
        kApplicationLog.info("Package %s selected for install (replacing package %s)",
                             package.getPackageString(), replaced->getPackageString());
    } else {
        // An interrupted workflow may have put it in place already.
        const bool resumes =
            workflowType_ == NBWorkflowType::Install || workflowType_ == NBWorkflowType::InstallUpdate;
        const PackageKey record{key(), package.name(), package.version()};
        if (resumes && NBTAVDBHelper(kDBOpenReadOnly).getPackageInstallStatus(record, workflowType_) ==
                           kNBStatusInstalled) {
            return;
        }
        kApplicationLog.info("Package %s selected for install", package.getPackageString());
    }
    packagesToProcess_.push_back(&package);
    packagesToInstall_.push_back(&package);
    processor.installPackage(&package, replaced, databaseOnly, progress_);
}

void ApplicationManager::selectPackagesToUninstall(PackageProcessor& processor) {
    for (const auto& package : installedProduct_->packages) {
        processor.uninstallPackage(package.get(), progress_);
        packagesToProcess_.push_back(package.get());
        kApplicationLog.info("Package %s selected for Uninstall", package->getPackageString());
    }
}

void ApplicationManager::selectPackagesToRepair(PackageProcessor& processor) {
    kApplicationLog.info("Selecting packages to Repair");
    for (const auto& package : installedProduct_->packages) {
        processor.repairPackage(package.get(), progress_);
        packagesToProcess_.push_back(package.get());
        kApplicationLog.info("Package %s selected for Repair", package->getPackageString());
    }
}

void ApplicationManager::selectPackagesToDownload(PackageProcessor& processor) {
    for (const auto& package : product_->packages) {
        if (!evaluateInstallConditions(*package)) {
            kApplicationLog.debug("package '%s' rejected as download condition failed ", package->name());
            continue;
        }
        processor.downloadPackage(package.get(), progress_);
        packagesToProcess_.push_back(package.get());
        kApplicationLog.info("Package %s selected for download", package->getPackageString());
    }
}

void ApplicationManager::findPackageZipFilesInEsdDirectory() {
    const std::string folder = properties_.getProperty("esdDirectory");
    for (NBTAVPackage* package : packagesToInstall_) {
        std::string path = folder;
        IXELUtils::FileUtils::AppendPath(path, package->name() + ".zip");
        if (!isThere(IXELUtils::FileUtils::PathExists(path), kApplicationLog, path)) {
            throw failure(kApplicationLog, NBTAV_ERROR_INVALID_ARGUMENT,
                          "Package Zip '%s' is not present in ESD Mode", path);
        }
        NBTAVGetAbsoluteFilePath(path, package->downloadedArchive);

        const auto archive = platform::openItself(package->downloadedArchive);
        if (!archive) {
            const int error = errno;
            throw failure(kApplicationLog, machineFaultStatus(error).value_or(NBTAV_ERROR_INVALID_ARGUMENT),
                          "Package Zip '%s' cannot be opened: %s", package->downloadedArchive,
                          platform::errorText(error));
        }
        if (!platform::isRootsAlone(*archive)) useCheckedCopy(*package, *archive, package->downloadedArchive);
    }
}

}  // namespace NB
