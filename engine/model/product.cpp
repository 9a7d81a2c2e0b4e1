#include "engine/model/product.h"

#include <algorithm>

#include "engine/core/utilities.h"
#include "engine/model/json_pruning.h"
#include "engine/model/json_utils.h"
#include "engine/model/model_log.h"
#include "nbtav/os_utils.h"
#include "util/files/file_utils.h"
#include "util/text/string_utils.h"

namespace NB {
namespace {

bool contains(const std::string& text, const char* part) {
    return text.find(part) != text.npos;
}

std::string currentOSName() {
    IXELUtils::OSUtils::OSVersion version;
    std::string name;
    IXELUtils::OSUtils::GetCurrentOSVersion(version);
    IXELUtils::OSUtils::GetCurrentOSName(version, name);
    return name;
}

bool runsOn(const std::string& platform, const std::string& osName) {
    if (contains(osName, "Mac OS")) return contains(platform, "osx");
    return !contains(osName, "Windows") || contains(platform, "win");
}

template <class... Args>
bool reject(ixel::LogFormat<Args...> reason, const Args&... args) {
    kModelLog.fatal(reason, args...);
    return false;
}

}  // namespace

NBTAVProduct::NBTAVProduct(const ProductOwner& owner) : owner_(owner) {
    setIgnoreCase(true);
}

void NBTAVProduct::populateFromJson(const Json::Value& root) {
    using namespace JSONUtils;

    mergeProperties(scalarsOf(root));
    if (getProperty("ZarnexVersion").empty()) setProperty("ZarnexVersion", getProperty("ProductVersion"));
    mergeProperties(scalarsOf(root, "Cdn", MapOptions::PrefixWithPath));

    for (const Json::Value& language : getArrayFromPath(root, "SupportedLanguages.Language")) {
        std::string locale;
        jsonGetValue(language, locale, "locale");
        supportedLanguages.insert(locale);
    }
    readConflictingProcesses(root);

    Map directory = scalarsOf(root, "InstallDir");
    setInstallDirectory(directory["value"]);
    if (!directory["isFixed"].empty()) setProperty("isInstallDirFixed", directory["isFixed"]);

    for (const Json::Value& element : getArrayFromPath(root, "packages.package")) {
        addPackage().populateFromJson(element);
    }
}

const JSONUtils::Shape& NBTAVProduct::describedShape() {
    static const JSONUtils::Shape shape = JSONUtils::Shape::ofPaths({
        "Cdn", "SupportedLanguages.Language", "conflictingProcesses.process",
        "ConflictingProcesses.ConflictingProcess", "InstallDir", "packages.package.Features.Feature",
        "AddRemoveInfo.DisplayName.Language",  // the uninstaller's names
    });
    return shape;
}

bool NBTAVProduct::sanitizeForInstall() {
    const auto [sapCode, version, platform] = key();
    if (sapCode.empty() || version.empty()) return reject("SapCode or Version can't be empty");
    if (!IsSafeFileName(sapCode) || !IsSafeFileName(version)) {
        return reject("SapCode '%s' or Version '%s' can't be part of a file name", sapCode, version);
    }
    if (platform.empty()) return reject("Platform can't be empty");
    if (const std::string osName = currentOSName(); !runsOn(platform, osName)) {
        return reject("Current OS(%s) Platform(%s) do not match", osName, platform);
    }
    if (packages.empty()) return reject("There is no package to install");
    if (installDirectory_.empty()) return reject("Install directory can't be empty");
    if (getProperty("BaseVersion").empty()) return reject("Base Version can't be empty");

    for (const auto& package : packages) {
        if (!package->sanitizeForInstall()) {
            return reject("Sanity check failed for package '%s'", package->getPackageString());
        }
    }
    return true;
}

bool NBTAVProduct::sanitizeForUnInstall() const {
    return std::ranges::all_of(packages, &NBTAVPackage::sanitizeForUnInstall);
}

ProductKey NBTAVProduct::key() const {
    return {getProperty("sapCode"), getProperty("ZarnexVersion"), getProperty("Platform")};
}

bool NBTAVProduct::is64Bit() const {
    return contains(getProperty("Platform"), "64");
}

void NBTAVProduct::setInstallDirectory(const std::string& path) {
    if (path.empty()) return;

    installDirectory_ = path;
    IXELUtils::FileUtils::ConvertPathToOSPath(installDirectory_);
    setProperty("INSTALLDIR", installDirectory_);
}

NBTAVPackage* NBTAVProduct::getPackageWithName(const std::string& name) const {
    const auto found = std::ranges::find(packages, name, &NBTAVPackage::name);
    return found != packages.end() ? found->get() : nullptr;
}

const std::string& NBTAVProduct::getAPPGUID() const {
    if (!appGUID_.empty()) return appGUID_;

    const ProductKey own = key();
    const std::string& sapCode = own.sapCode.empty() ? owner_.sapCode() : own.sapCode;
    const std::string& version = own.version.empty() ? owner_.version() : own.version;
    appGUID_ =
        sapCode + "_" + StringUtils::StringFindAndReplace(version, ".", "_") + (is64Bit() ? "" : "_32");
    return appGUID_;
}

NBTAVPackage& NBTAVProduct::addPackage() {
    return *packages.emplace_back(std::make_unique<NBTAVPackage>(*this));
}

}  // namespace NB
