#include "api/application/application_log.h"
#include "api/application/application_manager.h"
#include "api/application/property_filter.h"
#include "engine/core/disk_answers.h"
#include "engine/core/exceptions.h"
#include "engine/core/status_mapping.h"
#include "engine/core/utilities.h"
#include "engine/download/app_manifest_downloader.h"
#include "engine/model/json_pruning.h"
#include "engine/model/json_utils.h"
#include "platform/handles.h"
#include "platform/io.h"
#include "platform/places.h"
#include "util/files/file_utils.h"

namespace NB {
namespace {

namespace FileUtils = IXELUtils::FileUtils;

constexpr const char* kLocalTexts = "AddRemoveInfo";

// Empty when the folder is.
std::string descriptionIn(std::string folder) {
    FileUtils::AppendPath(folder, "Application.json");
    return folder;
}

NBProperty::Map membersOf(const Json::Value& object, const std::string& path = {},
                          JSONUtils::MapOptions options = JSONUtils::MapOptions::None) {
    NBProperty::Map members;
    JSONUtils::jsonGetMap(object, members, path, options);
    return members;
}

// A file that cannot be read for a fault of the machine is not called malformed.
std::string readDescription(const std::string& path) {
    std::string text;
    if (FileUtils::LoadContentOfFileAtPath(path, text)) return text;
    if (const int error = errno; const auto fault = machineFaultStatus(error)) {
        throw failure(kApplicationLog, *fault, "Could not read 'Application.json' file '%s': %s", path,
                      platform::errorText(error));
    }
    return {};
}

}  // namespace

void ApplicationManager::downloadJsonFile() {
    std::string folder = descriptionFolder();
    const bool temporary = folder.empty();
    if (temporary) folder = CreatePrivateTempDirectory();
    const platform::ScopeGuard cleanUp([&] {
        if (temporary) DeleteFolderIfPresent(folder);
    });

    applicationJsonSource_ = descriptionAddress();
    AppManifestDownloader(progress_).downloadAppJsonAsFile(sapCode_, version_, applicationJsonSource_, folder,
                                                           properties_.snapshot());
    applicationJsonText_ = readDescription(descriptionIn(folder));
}

// Only a download writes to the user's folders; for anything else this is empty.
std::string ApplicationManager::descriptionFolder() const {
    const std::string esdDirectory = properties_.getProperty("esdDirectory");
    if (workflowType_ != NBWorkflowType::Download || esdDirectory.empty()) return {};
    if (properties_.getProperty("replicateServerDirectoryStructure") != "true") return esdDirectory;

    std::string folder = properties_.getProperty("packageServiceDirectory");
    if (folder.empty()) folder = esdDirectory;
    for (const std::string& component : {sapCode_, version_, getPlatform()}) {
        FileUtils::AppendPath(folder, component);
    }
    return folder;
}

std::string ApplicationManager::descriptionAddress() const {
    const std::string mirror = properties_.getProperty("TuvorPackageServiceURL");
    if (mirror.empty()) return properties_.getProperty("PackageServiceURL");
    return mirror + "/" + sapCode_ + "/" + version_ + "/" + getPlatform() + "/Application.json";
}

void ApplicationManager::readJsonFileInEsdDirectory() {
    const std::string path = descriptionIn(properties_.getProperty("esdDirectory"));
    if (path.empty() || !isThere(FileUtils::PathExists(path), kApplicationLog, path)) {
        throw failure(kApplicationLog, NBTAV_ERROR_INVALID_DESCRIPTION,
                      "Could not find 'Application.json' file '%s' inside ESD directory.", path);
    }
    // What another user could have written there says nothing of what the product is: it is asked of the
    // server, and the archives are checked against what that says.
    if (const auto file = platform::openItself(path); file && !platform::isRootsAlone(*file)) {
        kApplicationLog.warn(
            "'Application.json' lies in %s, which others than root can change: the "
            "description is taken from the package service",
            platform::describePlace(properties_.getProperty("esdDirectory"), file->place));
        return downloadJsonFile();
    }
    applicationJsonSource_ = path;
    applicationJsonText_ = readDescription(path);
}

void ApplicationManager::populateFromJsonFile() {
    kApplicationLog.info("Populating install data from Application JSON");
    const bool parsed =
        JSONUtils::parseReading(applicationJsonText_, NBTAVProduct::describedShape(), applicationJson_);
    std::string().swap(applicationJsonText_);
    if (!parsed) {
        throw failure(kApplicationLog, NBTAV_ERROR_INVALID_DESCRIPTION,
                      "Error in parsing Application JSON '%s'.", applicationJsonSource_);
    }
    product_ = std::make_unique<NBTAVProduct>(*this);
    product_->populateFromJson(applicationJson_);

    // Which of the user's files are read and written is for the host to say, not for the server.
    mergeProperties(withoutKeys(membersOf(applicationJson_), {"esdDirectory", "packageServiceDirectory",
                                                              "validationDirectory", "conflictXML"}));

    NBProperty::Map installDir =
        membersOf(applicationJson_, "InstallDir", JSONUtils::MapOptions::PrefixWithPath);
    for (auto& [name, value] : installDir) {
        FileUtils::ConvertPathToOSPath(value);
    }
    mergeProperties(installDir);

    // A request by base version takes the one that the folder holds; one that names a version is checked
    // against the description as an online one is.
    if (esdMode_ && version_.empty()) {
        version_ = properties_.getProperty("ZarnexVersion");
        if (version_.empty()) version_ = properties_.getProperty("ProductVersion");
    }
    product_->setProperty("installLanguage", installLanguage());

    // Of what was read, only the uninstaller's names are needed again.
    if (applicationJson_.isObject()) {
        Json::Value kept(Json::objectValue);
        if (applicationJson_.isMember(kLocalTexts))
            kept[kLocalTexts] = std::move(applicationJson_[kLocalTexts]);
        applicationJson_ = std::move(kept);
    }
}

std::string ApplicationManager::getApplicationJsonLocalValue(const std::string& key) const {
    const Json::Value& translations = JSONUtils::getJsonValueFromPath(applicationJson_, key + ".Language");
    if (!translations.isArray()) {
        std::string text;
        JSONUtils::jsonGetValue(translations, text);
        return text;
    }
    for (const std::string& locale : {installLanguage(), std::string(kDefaultLanguage)}) {
        for (const Json::Value& translation : translations) {
            NBProperty::Map members = membersOf(translation);
            if (members["locale"] == locale) return members["value"];
        }
    }
    return {};
}

}  // namespace NB
