#include "api/application/application_log.h"
#include "api/application/application_manager.h"
#include "api/application/versions.h"
#include "engine/core/exceptions.h"
#include "engine/database/db_helper.h"

namespace NB {
namespace {

// What a description's "MinimumSupportedClientVersion" is measured against.
constexpr const char* kClientVersion = "3.7.0.270";

}  // namespace

void ApplicationManager::populateFromDB() {
    NBTAVDBHelper db(kDBOpenReadOnly);
    if (workflowType_ == NBWorkflowType::Uninstall) {
        loadInstalledProduct(version_, db);
        mergeProperties(installedProduct_->getAllProperties());
        return;
    }
    const std::string installedVersion = refineWorkflowType(db);
    if (workflowType_ == NBWorkflowType::InstallUpdate || workflowType_ == NBWorkflowType::AddLanguage) {
        loadInstalledProduct(installedVersion, db);
    }
}

void ApplicationManager::populateRepairDataFromDB() {
    kApplicationLog.info("Populating repair data from database NBTAV.db");
    NBTAVDBHelper db(kDBOpenReadOnly);
    loadInstalledProduct(version_, db);
    mergeProperties(installedProduct_->getAllProperties());
}

void ApplicationManager::loadInstalledProduct(const std::string& version, NBTAVDBHelper& db) {
    installedProduct_ = std::make_unique<NBTAVProduct>(*this);
    installedProduct_->populateFromDB({sapCode_, version, getPlatform()}, db);
}

std::string ApplicationManager::refineWorkflowType(NBTAVDBHelper& db) {
    const std::string latest = db.getProductMetaInfo(baseKey(), kProductMetaLatestInstalledVersion);
    const ProductKey installed{sapCode_, latest, getPlatform()};
    const bool isPartlyRemoved = !latest.empty() && db.hasRemovalBegun(installed);
    if (latest.empty() || !(isPartlyRemoved || isInstalled(db.getProductInstallStatus(installed)))) {
        product_->setInstallDirectory(db.getProductInstallDir(key()));
        return {};
    }

    const std::string storedBuild = db.getProductMetaInfo(key(), kProductMetaBuildVersion);
    const std::string build = getBuildVersion();
    if (latest != version_) {
        kApplicationLog.info(
            "Previous zarnex version '%s' found installed on machine.  Updating to requested zarnex version "
            "'%s'",
            latest, version_);
        workflowType_ = NBWorkflowType::InstallUpdate;
    } else if (!storedBuild.empty() && !build.empty() && storedBuild != build) {
        kApplicationLog.info(
            "Previous build version '%s' found installed on machine.  Updating to requested build version "
            "'%s'",
            storedBuild, build);
        workflowType_ = NBWorkflowType::InstallUpdate;
    } else if (isPartlyRemoved) {
        kApplicationLog.info("Version '%s' was partly removed. Replacing what is left of it", latest);
        workflowType_ = NBWorkflowType::InstallUpdate;
        replacesEveryPackage_ = true;
    } else {
        product_->setInstallDirectory(db.getProductInstallDir(key()));
        workflowType_ =
            hasInstallLanguageRecorded(db) ? NBWorkflowType::Reinstall : NBWorkflowType::AddLanguage;
        if (workflowType_ == NBWorkflowType::Reinstall && !esdMode_) skip();
    }
    return latest;
}

bool ApplicationManager::hasInstallLanguageRecorded(NBTAVDBHelper& db) const {
    // By substring, which is also how the database decides whether to append one.
    return db.getProductMetaInfo(key(), kProductMetaInstallLang).find(installLanguage()) != std::string::npos;
}

bool ApplicationManager::isRequestedVersionInstalled() const {
    const ProductKey installed = installedProduct_->key();
    return installed.sapCode == sapCode_ && installed.version == version_;
}

void ApplicationManager::checkDescribedIdentity() const {
    const ProductKey described = product_->key();
    if (described.sapCode != sapCode_) {
        throw failure(
            kApplicationLog, NBTAV_ERROR_INVALID_DESCRIPTION,
            "Sanity check for SapCode failed. SapCode '%s' is passed but in Application.JSON it is '%s'",
            sapCode_, described.sapCode);
    }
    if (described.version != version_) {
        throw failure(
            kApplicationLog, NBTAV_ERROR_INVALID_DESCRIPTION,
            "Sanity check for product version failed. Version '%s' is passed but in Application.JSON "
            "it is '%s'",
            version_, described.version);
    }
}

void ApplicationManager::sanitizeDataForInstall() {
    const std::string name = getProductName();
    kApplicationLog.info("Sanitizing data for product-'%s' ", name);

    if (!product_->sanitizeForInstall()) {
        throw failure(kApplicationLog, NBTAV_ERROR_INVALID_DESCRIPTION,
                      "Sanity check for product-'%s' installation failed", name);
    }

    const std::string& minimum = product_->getProperty("MinimumSupportedClientVersion");
    if (!minimum.empty() && compareVersions(kClientVersion, minimum) < 0) {
        throw failure(
            kApplicationLog, NBTAV_ERROR_CLIENT_TOO_OLD,
            "Sanity check for installation failed, Current version of NB Client %s does not support this "
            "build with minimum supported version %s",
            kClientVersion, minimum);
    }
}

void ApplicationManager::sanitizeDataForUnInstall() const {
    if (isRequestedVersionInstalled()) return;
    throw failure(
        kApplicationLog, NBTAV_ERROR_UNEXPECTED,
        "Sanity check failed. No product with specified SapCode '%s' and Version '%s' is installed on "
        "machine",
        sapCode_, version_);
}

}  // namespace NB
