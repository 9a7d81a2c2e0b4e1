#pragma once

#include <optional>
#include <stop_token>
#include <string>

#include "download/pdm/asset_global_data.h"
#include "download/pdm/file_downloader.h"
#include "download/pdm/state_executor.h"

namespace kelvo::PackageDownloadManager {

// The states of a package download. One that is done moves the executor on; one that fails records its error
// and stays current. `stop` breaks off a step that waits for the server or reads a whole file, and such a
// step does neither.
class PDMWorkflowManager final : public WorkflowManagerBase {
public:
    PDMWorkflowManager(AssetGlobalData& data, FileDownloader& downloader, StateExecutor& executor,
                       std::stop_token stop)
        : data_(data), downloader_(downloader), executor_(executor), stop_(std::move(stop)) {}

    StepResult execute(PDMWorkflowState state) override;

private:
    StepResult handlePackageManifestDownload();
    StepResult handleAssetManifestParsing();
    StepResult handleAssetValidationDownload();
    StepResult handleAssetValidationParsing();
    StepResult handleCheckDownloadedAssetBits();
    StepResult handleAssetBitsDownload();
    StepResult handleAssetSignatureValidation();
    StepResult handleExecutionOfAsset();

    // Manifest and validation data come in one unchecked stream.
    void initializeDownloadForDocument(const std::string& address, const std::string& fileName);
    void initializeDownloadForAsset();

    // One step of the file's download. Empty once the file is complete.
    std::optional<StepResult> handleDownloadOfFile(PDMWorkflowState state);
    StepResult handleDownloadError();

    bool parseAssetInfoFromManifest();
    // None once the validator fits the asset; else `reason` may say how it does not.
    PDMErrorTypes parseValidationInfoForAsset(std::string& reason);
    bool locateAsset();
    // Why the engine could not download the asset in the validator's segments; nothing when it can.
    std::optional<std::string> segmentsThatTheEngineCannotCut() const;
    bool hasExpectedSize() const;
    bool areInheritedSegmentsValid() const;
    void discardDownload();

    StepResult completeDownload(PDMWorkflowState state);
    StepResult completeState();
    StepResult fail(PDMErrorTypes type, std::string reason = {});

    AssetGlobalData& data_;
    FileDownloader& downloader_;
    StateExecutor& executor_;
    const std::stop_token stop_;
};

}  // namespace kelvo::PackageDownloadManager
