#include "api/application/application_log.h"
#include "api/application/application_manager.h"
#include "commands/determined_properties.h"
#include "engine/core/exceptions.h"
#include "engine/database/db_helper.h"
#include "util/files/file_utils.h"
#include "util/files/path_constants.h"
#include "util/text/string_utils.h"

namespace NB {
namespace {

namespace FileUtils = IXELUtils::FileUtils;

// A product that offers this language accepts every other.
constexpr const char* kAnyLanguage = "mul";

std::string lastComponent(const std::string& path) {
    std::string name;
    FileUtils::GetFileNameFromPath(path, name);
    return name;
}

// The product keeps a folder of its own name, whether the request names that folder or the one around it.
std::string withProductFolder(std::string requested, const std::string& described) {
    while (requested.size() > 1 && requested.ends_with('/')) {
        requested.pop_back();
    }
    const std::string leaf = lastComponent(described);
    if (!leaf.empty() && !leaf.starts_with('[') && leaf != lastComponent(requested)) {
        FileUtils::AppendPath(requested, leaf);
    }
    return requested;
}

}  // namespace

void ApplicationManager::populateSystemProperties() {
    properties_.with(NBCommonUtils::LoadDeterminedProperties);
}

void ApplicationManager::populateExternalConflictProcessData() {
    const std::string path = properties_.getProperty("conflictXML");
    if (path.empty()) return;
    std::string xml;
    if (!FileUtils::LoadContentOfFileAtPath(path, xml)) {
        kApplicationLog.warn("Unable to load conflicting process XML '%s' from disk", path);
        return;
    }
    if (product_) product_->parseAndSetCPInfoFromXML(xml);
    if (installedProduct_) installedProduct_->parseAndSetCPInfoFromXML(xml);
}

void ApplicationManager::populateInstallDirectory() {
    std::string directory = chooseInstallDirectory();
    FileUtils::ConvertPathToOSPath(directory);
    properties_.snapshot().expand(directory);
    // Recorded as it will be made, or the product would never be found again.
    StringUtils::Replace(directory, std::string(kCarriageReturnEscape), "\r");
    properties_.setProperty("installDir", directory);
    if (!product_) return;

    product_->setInstallDirectory(directory);
    settleInstallLanguage();
}

std::string ApplicationManager::chooseInstallDirectory() const {
    if (workflowType_ == NBWorkflowType::InstallUpdate || !product_) {
        return installedProduct_->installDirectory();
    }
    const std::string recorded = NBTAVDBHelper(kDBOpenReadOnly).getProductInstallDir(key());
    if (!recorded.empty()) return recorded;

    const std::string& described = product_->installDirectory();
    const std::string requested = installDirectory();
    const bool isFixed = product_->getProperty("isInstallDirFixed") == "1";
    if (workflowType_ == NBWorkflowType::Install && !isFixed && !requested.empty()) {
        return withProductFolder(requested, described);
    }
    return described.empty() ? "[KelvoProgramFiles]/" + properties_.getProperty("Name") : described;
}

void ApplicationManager::settleInstallLanguage() {
    const std::set<std::string>& offered = product_->supportedLanguages;
    const std::string language = installLanguage();
    if (offered.empty() || offered.contains(kAnyLanguage) || offered.contains(language)) return;

    kApplicationLog.info("Specified install language '%s' is not present, applying fallback to en_US",
                         language);
    if (!offered.contains(kDefaultLanguage)) {
        throw failure(kApplicationLog, NBTAV_ERROR_LANGUAGE_NOT_OFFERED,
                      "Specified install language '%s' is not present, and the product offers no '%s' to fall "
                      "back to",
                      language, kDefaultLanguage);
    }
    properties_.setProperty("installLanguage", kDefaultLanguage);
    product_->setProperty("installLanguage", kDefaultLanguage);
}

}  // namespace NB
