#include "download/pdm/workflow_manager.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <utility>

#include "download/pdm/asset_factory.h"
#include "download/pdm/pdm_log.h"
#include "platform/addresses.h"
#include "platform/io.h"
#include "platform/machine_faults.h"
#include "util/files/file_utils.h"
#include "util/text/error_utils.h"
#include "util/xml/xml_parser.h"

namespace kelvo::PackageDownloadManager {
namespace {

namespace FileUtils = IXELUtils::FileUtils;
using enum PDMWorkflowState;

constexpr const char* kManifestFileName = "manifest.xml";
constexpr const char* kValidationFileName = "validation.xml";

// Manifests and validation data have no published size. The data of a package of a hundred thousand
// segments takes about 6.5 MiB.
constexpr uint64_t kLargestDocument = 8 << 20;

struct ErrorMapping {
    DLEErrorCode code;
    PDMErrorTypes type;
};

constexpr std::array kEngineErrors = {
    ErrorMapping{DLEErrorCode::NotFound, PDMErrorTypes::NotFound},
    ErrorMapping{DLEErrorCode::ProxyAuthentication, PDMErrorTypes::ProxyAuthentication},
    ErrorMapping{DLEErrorCode::InvalidInput, PDMErrorTypes::InvalidInput},
    ErrorMapping{DLEErrorCode::FilePartNotSupported, PDMErrorTypes::PartNotSupported},
    ErrorMapping{DLEErrorCode::AccessDenied, PDMErrorTypes::AccessDenied},
    ErrorMapping{DLEErrorCode::DiskFull, PDMErrorTypes::DiskFull},
    ErrorMapping{DLEErrorCode::Connection, PDMErrorTypes::Connection},
    ErrorMapping{DLEErrorCode::ServerUnreachable, PDMErrorTypes::ServerUnreachable},
    ErrorMapping{DLEErrorCode::SegmentValidation, PDMErrorTypes::SegmentValidation},
    ErrorMapping{DLEErrorCode::TooLarge, PDMErrorTypes::TooLarge},
    ErrorMapping{DLEErrorCode::FileSystem, PDMErrorTypes::FileSystem},
    ErrorMapping{DLEErrorCode::InvalidPath, PDMErrorTypes::FileSystem},
    ErrorMapping{DLEErrorCode::TargetExists, PDMErrorTypes::FileSystem},
};

PDMErrorTypes errorTypeOf(DLEErrorCode code) {
    const auto mapping = std::ranges::find(kEngineErrors, code, &ErrorMapping::code);
    return mapping == kEngineErrors.end() ? PDMErrorTypes::DownloadFailed : mapping->type;
}

struct ReadFault {
    platform::MachineFault fault;
    PDMErrorTypes type;
};

// Validation data that the machine fails to read is reported as the engine reports the same fault in a
// download, so that it is not taken for the publisher's.
constexpr std::array kReadFaults = {
    ReadFault{platform::MachineFault::DiskFull, PDMErrorTypes::DiskFull},
    ReadFault{platform::MachineFault::Closed, PDMErrorTypes::AccessDenied},
    ReadFault{platform::MachineFault::FailingDisk, PDMErrorTypes::FileSystem},
    ReadFault{platform::MachineFault::OutOfMemory, PDMErrorTypes::FileSystem},
};

// For validation data that could not be used, with the errno of its read, or 0 when it was read.
PDMErrorTypes errorTypeOfUnusableValidation(int error) {
    const auto fault = platform::machineFaultOf(error);
    if (!fault) return PDMErrorTypes::InvalidManifest;
    return std::ranges::find(kReadFaults, *fault, &ReadFault::fault)->type;
}

std::string getPackageNameFromPath(const std::string& path) {
    std::string name;
    FileUtils::GetFileNameFromPath(path, name);
    return FileUtils::RenameExtension(name, "");
}

bool loadManifest(IXELUtils::XMLParser& manifest, const AssetGlobalData& data) {
    if (data.assetInfo.workflowType == PDMWorkflowType::PackageFromManifestData) {
        if (manifest.initWithXMLString(data.assetInfo.initiatorData)) return true;
        kManagerLog.error("Could not init xml parser with download manifest XML at %s",
                          data.assetInfo.initiatorData);
        return false;
    }
    if (manifest.initWithXMLPath(data.localManifestPath)) return true;
    kManagerLog.error("Could not init xml parser with download manifest file at %s", data.localManifestPath);
    return false;
}

}  // namespace

StepResult PDMWorkflowManager::execute(PDMWorkflowState state) {
    switch (state) {
    case DOWNLOAD_ASSET_MANIFEST:
        return handlePackageManifestDownload();
    case PARSE_ASSET_MANIFEST:
        return handleAssetManifestParsing();
    case DOWNLOAD_ASSET_VALIDATION:
        return handleAssetValidationDownload();
    case PARSE_ASSET_VALIDATION:
        return handleAssetValidationParsing();
    case CHECK_DOWNLOADED_ASSET:
        return handleCheckDownloadedAssetBits();
    case DOWNLOAD_ASSET:
        return handleAssetBitsDownload();
    case VALIDATE_ASSET_SIGNATURE:
        return handleAssetSignatureValidation();
    case EXECUTE_ASSET:
        return handleExecutionOfAsset();
    case WORKFLOW_COMPLETION:
        return completeState();
    }
    kManagerLog.warn("Unknown state %d received by PDM workflow Manager", state);
    return StepResult::Waiting;
}

StepResult PDMWorkflowManager::handlePackageManifestDownload() {
    initializeDownloadForDocument(data_.assetInfo.initiatorURL, kManifestFileName);
    if (const auto unfinished = handleDownloadOfFile(DOWNLOAD_ASSET_MANIFEST)) return *unfinished;

    data_.localManifestPath = data_.inWorkingFolder(kManifestFileName);
    kManagerLog.trace("DOWNLOAD_ASSET_MANIFEST done");
    return completeDownload(DOWNLOAD_ASSET_MANIFEST);
}

StepResult PDMWorkflowManager::handleAssetManifestParsing() {
    if (!parseAssetInfoFromManifest()) {
        return fail(PDMErrorTypes::InvalidManifest,
                    "The download manifest cannot be read, or names an asset of no known kind");
    }

    data_.validationURL = data_.asset->getValidationDataPath();
    kManagerLog.trace("Pasring manifest state done");
    return completeState();
}

StepResult PDMWorkflowManager::handleAssetValidationDownload() {
    initializeDownloadForDocument(data_.validationURL, kValidationFileName);
    if (const auto unfinished = handleDownloadOfFile(DOWNLOAD_ASSET_VALIDATION)) return *unfinished;

    data_.localValidationPath = data_.inWorkingFolder(kValidationFileName);
    kManagerLog.trace("DOWNLOAD_ASSET_VALIDATION state done");
    return completeDownload(DOWNLOAD_ASSET_VALIDATION);
}

StepResult PDMWorkflowManager::handleAssetValidationParsing() {
    std::string reason;
    if (const PDMErrorTypes error = parseValidationInfoForAsset(reason); error != PDMErrorTypes::None) {
        return fail(error, std::move(reason));
    }
    if (!locateAsset()) {
        return fail(PDMErrorTypes::InvalidManifest,
                    "The asset address '" + platform::printableAddress(data_.assetURL) + "' names no file");
    }

    kManagerLog.trace("validation parsing done done");
    kManagerLog.trace("Download Start %s", getPackageNameFromPath(data_.assetLocalPath()));
    return completeState();
}

StepResult PDMWorkflowManager::handleCheckDownloadedAssetBits() {
    if (!data_.validator) return fail(PDMErrorTypes::InvalidManifest, "The asset has no validation data");

    const std::string path = data_.assetLocalPath();
    if (data_.validator->isAssetValid(path, stop_)) {
        kManagerLog.info("Asset is already downloaded and validated at '%s'", path);
        completeState();
        return completeDownload(DOWNLOAD_ASSET);
    }
    // A check that was broken off says nothing against the file.
    if (stop_.stop_requested()) return StepResult::Waiting;

    // The download begins afresh only where the file that failed its check is gone.
    if (!FileUtils::DeleteFileAtPath(path)) return fail(PDMErrorTypes::FileSystem);
    return completeState();
}

StepResult PDMWorkflowManager::handleAssetBitsDownload() {
    if (std::optional<std::string> fault = segmentsThatTheEngineCannotCut()) {
        return fail(PDMErrorTypes::InvalidManifest, std::move(*fault));
    }
    initializeDownloadForAsset();
    if (const auto unfinished = handleDownloadOfFile(DOWNLOAD_ASSET)) return *unfinished;

    if (!hasExpectedSize()) {
        discardDownload();
        return fail(PDMErrorTypes::SegmentValidation,
                    "The file downloaded to '" + data_.assetLocalPath() + "' is not of its published size");
    }
    if (!areInheritedSegmentsValid()) {
        if (stop_.stop_requested()) return StepResult::Waiting;
        kManagerLog.warn("What an earlier run left of %s is damaged. Downloading it again",
                         data_.assetFileName);
        discardDownload();
        return StepResult::Stepped;
    }
    kManagerLog.trace("Asset download state done");
    return completeDownload(DOWNLOAD_ASSET);
}

StepResult PDMWorkflowManager::handleAssetSignatureValidation() {
    if (!data_.validateAssetSignature()) return fail(PDMErrorTypes::InvalidSignature);

    kManagerLog.trace("asset signature validation done");
    return completeState();
}

StepResult PDMWorkflowManager::handleExecutionOfAsset() {
    if (!data_.asset) {
        kManagerLog.error("asset parameter is null.");
        return fail(PDMErrorTypes::UnknownActionFailed);
    }
    const std::string name = getPackageNameFromPath(data_.asset->getAssetLocalPath());
    kManagerLog.trace("Download END %s", name);
    kManagerLog.trace("Extraction Start %s", name);

    ActionType action = ActionType::None;
    long exitCode = 0;
    const ActionResult result = data_.asset->executeActions(action, exitCode);
    if (result == ActionResult::Unfinished) return StepResult::Waiting;
    if (result == ActionResult::Failed) {
        return fail(action == ActionType::None ? PDMErrorTypes::UnknownActionFailed
                                               : PDMErrorTypes::ActionFailed);
    }
    data_.completeProgressForState(EXECUTE_ASSET);
    kManagerLog.trace("asset execution state done");
    kManagerLog.trace("Extraction End %s", name);
    return completeState();
}

// A set-up that fails shows in the download's next step.
void PDMWorkflowManager::initializeDownloadForDocument(const std::string& address,
                                                       const std::string& fileName) {
    if (downloader_.isDownloaderInitialized()) return;
    if (!downloader_.initialize(address, data_.workingFolder, fileName)) return;

    DLEPrefStruct preferences = data_.downloadPreference;
    preferences.singleStream = true;
    preferences.largestSize = kLargestDocument;
    downloader_.setDownloadPreferences(preferences);
    downloader_.setValidator(nullptr);
}

void PDMWorkflowManager::initializeDownloadForAsset() {
    if (downloader_.isDownloaderInitialized()) return;
    if (!downloader_.initialize(data_.assetURL, data_.workingFolder, data_.assetFileName)) return;

    downloader_.setDownloadPreferences(data_.downloadPreference);
    downloader_.setValidator(data_.validator.get());
    // A second run can have a new working folder.
    if (data_.asset) {
        data_.asset->setAssetRequiredPaths(data_.assetLocalPath(), data_.assetInfo.operationLocation);
    }
}

std::optional<StepResult> PDMWorkflowManager::handleDownloadOfFile(PDMWorkflowState state) {
    using enum FileDownloader::State;
    switch (downloader_.getCurrentState()) {
    case NoHandle:
    case HandleCreated:
    case EngineInitialized:
        return downloader_.performPreDownloadSteps(stop_) ? StepResult::Stepped : handleDownloadError();
    case Ready:
        return downloader_.start() ? StepResult::Stepped : handleDownloadError();
    case Downloading:
        data_.updateProgressForState(state, downloader_.getProgressPercentage());
        break;
    case Paused:
    case Cancelled:
        break;
    case RetryableError:
    case FatalError:
        kManagerLog.warn("Manifest file could not be downloaded");
        return handleDownloadError();
    case Complete:
        kManagerLog.trace("Download Complete for the file");
        return std::nullopt;
    }
    return StepResult::Waiting;
}

StepResult PDMWorkflowManager::handleDownloadError() {
    if (stop_.stop_requested()) return StepResult::Waiting;

    const DLEErrorStruct cause = downloader_.getError();
    if (cause.errorCode == DLEErrorCode::TargetExists) {
        kManagerLog.info(
            "File already exist. This should not happen because packages is downloaded in new GUID folder "
            "and file is send by client so should not be there already.");
    }
    // The engine's message names the address that answered, after any redirect.
    PDMErrorStruct error{errorTypeOf(cause.errorCode), cause.resumable, {}, cause.message};
    IXELUtils::ErrorUtils::AddComponentError("G", static_cast<int>(cause.errorCode), error.message);
    IXELUtils::ErrorUtils::AddComponentError("PS", cause.extendedErrorCode, error.message);
    data_.setPDMInErrorState(std::move(error));
    return StepResult::Stepped;
}

bool PDMWorkflowManager::parseAssetInfoFromManifest() {
    IXELUtils::XMLParser manifest;
    if (!loadManifest(manifest, data_)) return false;

    if (std::string version; !manifest.stringValueForXQuery("//manifest/version", version)) {
        kManagerLog.error("Could not find manifest version");
        return false;
    }
    const auto assets = manifest.getNodesForXQuery("//manifest/asset_list/asset");
    if (assets.empty()) {
        kManagerLog.error("Could not find the asset info in manifest file");
        return false;
    }
    // Every asset must be valid, but only the last is downloaded.
    for (const IXELUtils::XMLParser::Node node : assets) {
        std::string xml;
        manifest.getXMLStringOfNode(node, xml);
        std::unique_ptr<AssetBase> asset = AssetFactory::create(xml, data_.assetInfo.cdnPath);
        if (!asset) {
            kManagerLog.error("This asset type is not supported");
            return false;
        }
        data_.records.setAssetSize(asset->getAssetSize());
        data_.asset = std::move(asset);
    }
    return true;
}

PDMErrorTypes PDMWorkflowManager::parseValidationInfoForAsset(std::string& reason) {
    if (!data_.asset) return PDMErrorTypes::InvalidManifest;

    data_.validator = ValidatorFactory::createFromPath(data_.localValidationPath);
    if (!data_.validator) {
        const int error = errno;
        kManagerLog.warn("Validation data for asset sequence number %u could not be initialized",
                         data_.asset->getSequenceNumber());
        const std::string source = "The validation data from '" +
                                   platform::printableAddress(data_.validationURL) + "' downloaded to '" +
                                   data_.localValidationPath + "'";
        if (error != 0) {
            kManagerLog.error("Validation data could not be read: %s", platform::errorText(error));
            reason = source + " could not be read: " + platform::errorText(error);
        } else {
            reason = source + " is no validation data that can be read";
        }
        return errorTypeOfUnusableValidation(error);
    }
    if (data_.validator->getFileSize() != data_.asset->getAssetSize()) {
        kManagerLog.error("The size of asset does not match with the size in the validator");
        reason = "The asset's published size " + std::to_string(data_.asset->getAssetSize()) +
                 " differs from the size " + std::to_string(data_.validator->getFileSize()) +
                 " that its validation data gives";
        return PDMErrorTypes::InvalidManifest;
    }
    return PDMErrorTypes::None;
}

// Any size serves to check a copy that is there already, but the engine would cut a download at another
// one, and every segment would fail its check for good.
std::optional<std::string> PDMWorkflowManager::segmentsThatTheEngineCannotCut() const {
    if (!data_.validator) return std::nullopt;
    const uint32_t size = data_.validator->getSegmentSize();
    if (size >= DLEPrefStruct::kSmallestSegmentSize && size <= DLEPrefStruct::kLargestSegmentSize) {
        return std::nullopt;
    }
    const std::string fault = "The validation data from '" + platform::printableAddress(data_.validationURL) +
                              "' cuts the asset into segments of " + std::to_string(size) +
                              " bytes, outside the range " +
                              std::to_string(DLEPrefStruct::kSmallestSegmentSize) + " to " +
                              std::to_string(DLEPrefStruct::kLargestSegmentSize);
    kManagerLog.error("%s", fault);
    return fault;
}

bool PDMWorkflowManager::locateAsset() {
    const std::string& path = data_.asset->getAssetPath();
    data_.assetURL = path.starts_with("http") ? path : data_.baseURL + path;

    const std::string& requested = data_.assetInfo.fileName;
    const std::string name = requested.empty() ? getFileNameFromURL(data_.assetURL) : requested;
    // These would let a manifest have the caller's folder taken for a damaged asset, and deleted.
    if (name.empty() || name == "." || name == "..") {
        kManagerLog.error("The asset address %s does not name a file",
                          platform::printableAddress(data_.assetURL));
        return false;
    }
    data_.assetFileName = name;
    data_.asset->setAssetRequiredPaths(data_.assetLocalPath(), data_.assetInfo.operationLocation);
    return true;
}

// A file that is cut at a segment boundary passes every segment check.
bool PDMWorkflowManager::hasExpectedSize() const {
    if (!data_.validator) return true;

    unsigned long long size = 0;
    if (FileUtils::GetFileSize(data_.assetLocalPath(), size) && size == data_.validator->getFileSize()) {
        return true;
    }
    kManagerLog.error("The downloaded asset has %llu bytes instead of %llu", size,
                      data_.validator->getFileSize());
    return false;
}

// A resume file can vouch for bytes that a power cut has lost, or that are of an older file of the same size.
bool PDMWorkflowManager::areInheritedSegmentsValid() const {
    return !data_.validator || !downloader_.hasInheritedSegments() ||
           data_.validator->isAssetValid(data_.assetLocalPath(), stop_);
}

void PDMWorkflowManager::discardDownload() {
    downloader_.closeDownloader();
    if (!FileUtils::DeleteFileAtPath(data_.assetLocalPath())) {
        kManagerLog.warn("Unable to delete the discarded download at %s.", data_.assetLocalPath());
    }
}

StepResult PDMWorkflowManager::completeDownload(PDMWorkflowState state) {
    downloader_.closeDownloader();
    data_.completeProgressForState(state);
    return completeState();
}

StepResult PDMWorkflowManager::completeState() {
    executor_.moveToNextState();
    return StepResult::Stepped;
}

StepResult PDMWorkflowManager::fail(PDMErrorTypes type, std::string reason) {
    data_.setPDMInErrorState({.errorType = type, .retryable = false, .reason = std::move(reason)});
    return StepResult::Stepped;
}

}  // namespace kelvo::PackageDownloadManager
