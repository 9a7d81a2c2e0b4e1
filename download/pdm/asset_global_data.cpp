#include "download/pdm/asset_global_data.h"

#include <algorithm>

#include "download/pdm/pdm_log.h"
#include "util/crypto/crypt_utils.h"
#include "util/files/file_utils.h"
#include "util/text/error_utils.h"
#include "util/text/string_utils.h"

namespace kelvo::PackageDownloadManager {
namespace {

namespace FileUtils = IXELUtils::FileUtils;

constexpr PDMLog kSignatureLog("validateAssetSignature");

bool validateAssetInfo(const PDMAssetInfo& info) {
    const bool hasManifestData = info.workflowType == PDMWorkflowType::PackageFromManifestData;
    if (!hasManifestData && info.initiatorURL.empty()) {
        kManagerLog.error("Failed to Init PDM instance as the initiator URL is empty");
        return false;
    }
    if (info.operationLocation.empty()) {
        kManagerLog.error("Failed to Init PDM instance as the operation URL is empty");
        return false;
    }
    if (hasManifestData && info.initiatorData.empty()) {
        kManagerLog.error("Failed to Init PDM instance as the initiator data is empty");
        return false;
    }
    return true;
}

}  // namespace

std::string getFileNameFromURL(const std::string& address) {
    const size_t slash = address.rfind('/');
    return slash == std::string::npos ? address : address.substr(slash + 1);
}

AssetGlobalData::~AssetGlobalData() {
    // A disk image is detached before its file goes.
    asset.reset();
    for (const std::string& folder : temporaryFolders_) {
        if (!FileUtils::DeleteDirectoryAtPath(folder, /*recursive=*/true)) {
            kManagerLog.warn("Unable to delete the temporary folder at %s.", folder);
        }
    }
}

PDMResult AssetGlobalData::initialize(const PDMInputStruct& input) {
    if (!validateAssetInfo(input)) return PDMResult::InvalidRequest;
    assetInfo = input;
    downloadPreference = input.downloadPreference;
    initialized_ = true;
    return PDMResult::Success;
}

bool AssetGlobalData::setMetaDataForTheWorkflow() {
    baseURL = assetInfo.initiatorURL.substr(0, assetInfo.initiatorURL.rfind('/'));
    switch (assetInfo.workflowType) {
    case PDMWorkflowType::PackageFromManifestURL:
        return makeTemporaryFolder();
    case PDMWorkflowType::SingleFile:
        return prepareForSingleFile();
    case PDMWorkflowType::PackageFromManifestData:
        if (!FileUtils::PathExists(assetInfo.operationLocation).isPresent()) {
            kManagerLog.trace("operation location does not exist.");
            return false;
        }
        workingFolder = assetInfo.operationLocation;
    }
    return true;
}

bool AssetGlobalData::makeTemporaryFolder() {
    std::string folder;
    if (!FileUtils::GetDirectoryPath(FileUtils::PathType::Temporary, folder)) {
        kManagerLog.error("Failed to get temp location for download operations");
        return false;
    }
    const std::string guid = StringUtils::GUIDString();
    kManagerLog.trace("GUID String generated for download operations is %s", guid);
    if (!FileUtils::AppendPath(folder, guid)) {
        kManagerLog.error("Failed to append GUID String to temp path");
        return false;
    }
    if (!FileUtils::CreateDirectoryAtPath(folder)) {
        kManagerLog.error("Failed to create directory at %s", folder);
        return false;
    }
    temporaryFolders_.push_back(folder);
    workingFolder = folder;
    return true;
}

bool AssetGlobalData::prepareForSingleFile() {
    // A folder that cannot be examined is made anew, and the attempt reports the fault.
    if (!FileUtils::PathExists(assetInfo.operationLocation).isPresent()) {
        kManagerLog.trace("operation location does not exist so making one.");
        if (!FileUtils::CreateDirectoryAtPath(assetInfo.operationLocation)) {
            kManagerLog.error("Filed to create directory at path: %s", assetInfo.operationLocation);
            return false;
        }
    }
    workingFolder = assetInfo.operationLocation;
    assetURL = assetInfo.initiatorURL;
    assetFileName = assetInfo.fileName.empty() ? getFileNameFromURL(assetURL) : assetInfo.fileName;
    return true;
}

std::string AssetGlobalData::inWorkingFolder(const std::string& name) const {
    std::string path = workingFolder;
    return FileUtils::AppendPath(path, name) ? path : "";
}

int AssetGlobalData::weightOf(PDMWorkflowState state) const {
    const std::span<const WorkflowStage> stages = generateWorkflow(assetInfo.workflowType);
    const auto stage = std::ranges::find(stages, state, &WorkflowStage::state);
    return stage == stages.end() ? 0 : stage->weight;
}

void AssetGlobalData::updateProgressForState(PDMWorkflowState state, int percent) {
    const int total = completedPercent_ + percent * weightOf(state) / 100;
    if (total <= records.snapshot().progress.percent) return;
    records.setPercent(total);
    if (assetInfo.intercept) assetInfo.intercept->execute(records.snapshot().progress);
}

void AssetGlobalData::completeProgressForState(PDMWorkflowState state) {
    updateProgressForState(state, 100);
    completedPercent_ += weightOf(state);
}

void AssetGlobalData::setPDMInErrorState(PDMErrorStruct error) {
    IXELUtils::ErrorUtils::AddComponentError("P", static_cast<int>(error.errorType), error.message);
    records.setStatus(error.retryable ? PDMWorkflowStatus::PausedByError : PDMWorkflowStatus::Failed, error);
    if (assetInfo.intercept) assetInfo.intercept->execute(error);
}

bool AssetGlobalData::validateAssetSignature() const {
    if (!assetInfo.validateSignature) return true;

    std::string chain;
    const bool failed = IXELUtils::CryptUtils::GetFileDSCANameChain(assetLocalPath(), chain);
    if (failed) return false;
    if (IXELUtils::CryptUtils::VerifyKelvoChainCertificate(chain)) return true;
    kSignatureLog.error("KEM Helper: Process certificate didnt match to Kelvo certificate!");
    return false;
}

}  // namespace kelvo::PackageDownloadManager
