#include "db/product/session.h"

#include "platform/folders.h"
#include "util/files/alias_data.h"
#include "util/files/file_utils.h"
#include "util/text/string_utils.h"

namespace TAVWrapper {
namespace {

using IXELUtils::CreateAliasData;
using IXELUtils::ResolveAliasData;

constexpr const char* kInstallDirKey = "InstallDir";
constexpr const char* kInstallDirAliasKey = "installDirAliasData";
constexpr const char* kLaunchPathAliasKey = "launchPathAliasData";

}  // namespace

NBTAVDBSession::NBTAVDBSession() : id_(pool_.copyString(StringUtils::GUIDString())) {}

TAVDBWrapperStatus NBTAVDBSession::getProductMetaInfo(const ProductId& product, const char* key,
                                                      char*& value) {
    std::string text;
    const TAVDBWrapperStatus status = communicator_.getProductMetaInfo(product, key, text);
    value = pool_.copyString(text);
    return status;
}

TAVDBWrapperStatus NBTAVDBSession::getPackageMetaInfo(const ProductId& product, const PackageId& package,
                                                      const char* key, char*& value) {
    std::string text;
    const TAVDBWrapperStatus status = communicator_.getPackageMetaInfo(product, package, key, text);
    value = pool_.copyString(text);
    return status;
}

TAVDBWrapperStatus NBTAVDBSession::getProductInstallStatus(const ProductId& product,
                                                           NBInstallStatus* status) {
    TAVDBWrapperStatus result = communicator_.getProductInstallStatus(product, status);
    if (result == kTAVDBSuccess) {
        char* installDir = nullptr;
        result = getProductInstallDir(product, installDir);
    }
    if (result == kTAVDBNotFound && status) *status = kNBStatusUnknown;
    return result;
}

TAVDBWrapperStatus NBTAVDBSession::getProductInstalledVersions(const char* sapCode, NBProcessorFamily family,
                                                               const char* languageFilter, char*& versions) {
    std::vector<std::string> recorded;
    TAVDBWrapperStatus status =
        communicator_.getProductInstalledVersions(sapCode, family, languageFilter, recorded);
    if (status != kTAVDBSuccess) return status;

    std::vector<std::string> installed;
    for (const std::string& version : recorded) {
        status = getProductInstallStatus({sapCode, version.c_str(), family}, nullptr);
        if (isFailure(status)) return status;
        if (status == kTAVDBSuccess) installed.push_back(version);
    }
    if (installed.empty()) return kTAVDBNotFound;
    versions = pool_.copyString(StringUtils::CombineStrings(installed, ","));
    return kTAVDBSuccess;
}

TAVDBWrapperStatus NBTAVDBSession::setProductInstallDir(const ProductId& product, const char* installDir,
                                                        const char* launchPath) {
    if (!installDir) return kTAVDBInvalidArgument;
    const auto write = [&](const char* key, const std::string& value) {
        return communicator_.addProductMetaInfo(product, key, value.c_str(), /*append=*/false);
    };
    TAVDBWrapperStatus status = write(kInstallDirAliasKey, CreateAliasData(installDir));
    if (status == kTAVDBSuccess) status = write(kInstallDirKey, installDir);
    if (status == kTAVDBSuccess && launchPath) {
        status = write(kLaunchPathAliasKey, CreateAliasData(launchPath));
    }
    return status;
}

TAVDBWrapperStatus NBTAVDBSession::getProductInstallDir(const ProductId& product, char*& installDir) {
    std::string folder;
    TAVDBWrapperStatus status = followAlias(product, kInstallDirAliasKey, folder);
    if (isFailure(status)) return status;
    if (folder.empty()) {
        status = getProductMetaInfo(product, kInstallDirKey, installDir);
        if (status != kTAVDBSuccess) return status;
        // A folder that cannot be examined stays the recorded one, whose next use meets the fault.
        return IXELUtils::FileUtils::PathExists(installDir).isAbsent() ? kTAVDBNotFound : status;
    }
    if (platform::isInTrash(folder)) return kTAVDBNotFound;

    std::string launchTarget;
    status = followAlias(product, kLaunchPathAliasKey, launchTarget);
    if (isFailure(status)) return status;
    if (platform::isInTrash(launchTarget)) return kTAVDBNotFound;

    installDir = pool_.copyString(folder);
    return kTAVDBSuccess;
}

TAVDBWrapperStatus NBTAVDBSession::getProductLaunchPath(const ProductId& product, char*& launchPath) {
    std::string target;
    const TAVDBWrapperStatus status = followAlias(product, kLaunchPathAliasKey, target);
    if (isFailure(status)) return status;
    if (target.empty()) {
        return getProductMetaInfo(product, getStringFromProductMetaInfoKey(kProductMetaAppLaunch),
                                  launchPath);
    }
    if (platform::isInTrash(target)) return kTAVDBNotFound;

    launchPath = pool_.copyString(target);
    return kTAVDBSuccess;
}

TAVDBWrapperStatus NBTAVDBSession::followAlias(const ProductId& product, const char* key, std::string& path) {
    std::string text;
    const TAVDBWrapperStatus status = communicator_.getProductMetaInfo(product, key, text);
    path = ResolveAliasData(text);
    return status;
}

}  // namespace TAVWrapper
