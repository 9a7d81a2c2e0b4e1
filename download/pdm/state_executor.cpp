#include "download/pdm/state_executor.h"

namespace kelvo::PackageDownloadManager {
namespace {

using enum PDMWorkflowState;

constexpr WorkflowStage kPackageFromManifestURL[] = {
    {DOWNLOAD_ASSET_MANIFEST, 5}, {PARSE_ASSET_MANIFEST}, {DOWNLOAD_ASSET_VALIDATION, 5},
    {PARSE_ASSET_VALIDATION},     {DOWNLOAD_ASSET, 70},   {EXECUTE_ASSET, 20},
    {WORKFLOW_COMPLETION},
};

constexpr WorkflowStage kSingleFile[] = {
    {DOWNLOAD_ASSET, 100},
    {VALIDATE_ASSET_SIGNATURE},
    {WORKFLOW_COMPLETION},
};

constexpr WorkflowStage kPackageFromManifestData[] = {
    {PARSE_ASSET_MANIFEST},   {DOWNLOAD_ASSET_VALIDATION, 5}, {PARSE_ASSET_VALIDATION},
    {CHECK_DOWNLOADED_ASSET}, {DOWNLOAD_ASSET, 95},           {EXECUTE_ASSET},
    {WORKFLOW_COMPLETION},
};

}  // namespace

std::span<const WorkflowStage> generateWorkflow(PDMWorkflowType type) {
    switch (type) {
    case PDMWorkflowType::PackageFromManifestURL:
        return kPackageFromManifestURL;
    case PDMWorkflowType::SingleFile:
        return kSingleFile;
    case PDMWorkflowType::PackageFromManifestData:
        return kPackageFromManifestData;
    }
    return {};
}

std::optional<PDMWorkflowState> StateExecutor::getCurrentState() const {
    if (currentIndex_ >= stages_.size()) return std::nullopt;
    return stages_[currentIndex_].state;
}

StepResult StateExecutor::execute(WorkflowManagerBase& manager) const {
    const std::optional<PDMWorkflowState> state = getCurrentState();
    return state ? manager.execute(*state) : StepResult::Exhausted;
}

}  // namespace kelvo::PackageDownloadManager
