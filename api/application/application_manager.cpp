#include "api/application/application_manager.h"

#include "api/application/property_filter.h"
#include "nbtav/localization_utils.h"

namespace NB {

ApplicationManager::ApplicationManager(nbtavUserMode mode, std::string sapCode, std::string version,
                                       NBWorkflowType type, ProgressManager& progress, bool esdMode)
    : mode_(mode),
      esdMode_(esdMode),
      progress_(progress),
      sapCode_(std::move(sapCode)),
      version_(std::move(version)),
      workflowType_(type) {
    std::string language = kDefaultLanguage;
    if (mode == NBTAV_USER_MODE_SYSTEM_LANGUAGE) IXELUtils::LocalizationUtils::GetOSLocale(language);
    properties_.setProperty("installLanguage", language);
}

ApplicationManager::~ApplicationManager() {
    if (workflowType_ == NBWorkflowType::Download) return;
    for (NBTAVPackage* package : packagesToProcess_) {
        package->removeWorkFolders();
    }
}

std::string ApplicationManager::getProductName() const {
    return product_ ? product_->getProperty("name") : "";
}

std::string ApplicationManager::getBuildVersion() const {
    const auto& product = product_ ? product_ : installedProduct_;
    return product ? product->getProperty("ProductVersion") : "";
}

std::string ApplicationManager::getBaseVersion() const {
    const auto& product = product_ ? product_ : installedProduct_;
    const std::string baseVersion = product ? product->getProperty("BaseVersion") : "";
    return baseVersion.empty() ? version_ : baseVersion;
}

std::string ApplicationManager::describedBaseVersion() const {
    return product_ ? product_->getProperty("BaseVersion") : "";
}

void ApplicationManager::populateRetryInfo(NBProperty::Map properties) {
    // Hosts resend their whole request, whose directory may be only the parent of the one that was settled.
    mergeProperties(withoutKeys(std::move(properties), {"installDir", "installLanguage"}));
}

}  // namespace NB
