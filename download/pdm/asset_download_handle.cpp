#include "download/pdm/asset_download_handle.h"

#include "download/pdm/asset_download_manager.h"

namespace kelvo::PackageDownloadManager {

AssetDownloadHandle::AssetDownloadHandle(const DLETimings& timings)
    : manager_(std::make_unique<AssetDownloadManager>(timings)) {}

AssetDownloadHandle::~AssetDownloadHandle() = default;

PDMResult AssetDownloadHandle::initialize(const PDMInputStruct& input) {
    return manager_->initialize(input);
}

PDMResult AssetDownloadHandle::setDownloadPreference(const DLEPrefStruct& preference) {
    return manager_->setDownloadPreference(preference);
}

PDMResult AssetDownloadHandle::startWorkflow() {
    return manager_->startWorkflow();
}

PDMResult AssetDownloadHandle::pauseWorkflow() {
    return manager_->pauseWorkflow();
}

PDMResult AssetDownloadHandle::resumeWorkflow() {
    return manager_->resumeWorkflow();
}

PDMResult AssetDownloadHandle::closeWorkflow() {
    return manager_->closeWorkflow();
}

PDMResult AssetDownloadHandle::getCurrentProgress(PDMProgressStruct& progress) const {
    progress = manager_->records().snapshot().progress;
    return PDMResult::Success;
}

PDMResult AssetDownloadHandle::getCurrentError(PDMErrorStruct& error) const {
    error = manager_->records().snapshot().error;
    return PDMResult::Success;
}

PDMSnapshot AssetDownloadHandle::waitForChange(const PDMProgressStruct& seen,
                                               std::chrono::milliseconds timeout,
                                               std::stop_token stop) const {
    return manager_->records().waitForChange(seen, timeout, std::move(stop));
}

}  // namespace kelvo::PackageDownloadManager
