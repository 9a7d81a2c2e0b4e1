#pragma once

#include <memory>
#include <string>
#include <vector>

#include "download/pdm/asset.h"
#include "download/pdm/published_records.h"
#include "download/pdm/state_executor.h"
#include "download/pdm/validator.h"

namespace kelvo::PackageDownloadManager {

// The text after the last "/", or all of it.
std::string getFileNameFromURL(const std::string& address);

// Everything that one workflow knows. The manager's lock guards all of it but `records`.
class AssetGlobalData {
public:
    AssetGlobalData() = default;

    // Deletes the temporary folders that `setMetaDataForTheWorkflow` made, and no others.
    ~AssetGlobalData();

    // A refused request changes nothing.
    PDMResult initialize(const PDMInputStruct& input);
    bool IsDataInitialized() const { return initialized_; }

    // Derives the addresses of a run from the request and prepares its working folder.
    bool setMetaDataForTheWorkflow();

    std::string inWorkingFolder(const std::string& name) const;
    std::string assetLocalPath() const { return inWorkingFolder(assetFileName); }

    // Credits `percent` of the state's weight, for good once the state is complete.
    void updateProgressForState(PDMWorkflowState state, int percent);
    void completeProgressForState(PDMWorkflowState state);

    // Pauses the workflow if the error is retryable and fails it otherwise. The error type is put in front of
    // the message.
    void setPDMInErrorState(PDMErrorStruct error);

    // Whether the downloaded file is signed by the maker, or need not be.
    bool validateAssetSignature() const;

    PDMAssetInfo assetInfo;
    DLEPrefStruct downloadPreference;
    PublishedRecords records;

    std::string baseURL;  // The initiator's address up to its last "/".
    std::string workingFolder;
    std::string localManifestPath;
    std::string localValidationPath;
    std::string validationURL;
    std::string assetURL;
    std::string assetFileName;

    std::unique_ptr<AssetBase> asset;
    std::unique_ptr<ValidatorBase> validator;

private:
    bool makeTemporaryFolder();
    bool prepareForSingleFile();
    int weightOf(PDMWorkflowState state) const;

    bool initialized_ = false;
    int completedPercent_ = 0;
    std::vector<std::string> temporaryFolders_;
};

}  // namespace kelvo::PackageDownloadManager
