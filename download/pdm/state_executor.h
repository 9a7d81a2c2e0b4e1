#pragma once

#include <optional>
#include <span>

#include "download/pdm/pdm_types.h"

namespace kelvo::PackageDownloadManager {

enum class PDMWorkflowState : int {
    DOWNLOAD_ASSET_MANIFEST = 0,
    PARSE_ASSET_MANIFEST = 1,
    DOWNLOAD_ASSET_VALIDATION = 2,
    PARSE_ASSET_VALIDATION = 3,
    CHECK_DOWNLOADED_ASSET = 4,
    DOWNLOAD_ASSET = 5,
    VALIDATE_ASSET_SIGNATURE = 6,
    EXECUTE_ASSET = 7,
    WORKFLOW_COMPLETION = 8,
};

constexpr bool downloadsFile(PDMWorkflowState state) {
    using enum PDMWorkflowState;
    return state == DOWNLOAD_ASSET_MANIFEST || state == DOWNLOAD_ASSET_VALIDATION || state == DOWNLOAD_ASSET;
}

struct WorkflowStage {
    PDMWorkflowState state;
    int weight = 0;  // Its share of the workflow's 100 percent.
};

// The stages of a workflow in order; none for an unknown type.
std::span<const WorkflowStage> generateWorkflow(PDMWorkflowType type);

enum class StepResult {
    Stepped,    // The next step can follow at once.
    Waiting,    // The state has nothing to do until something changes.
    Exhausted,  // No state is left.
};

// Does the work of the states, one short step a call.
class WorkflowManagerBase {
public:
    virtual StepResult execute(PDMWorkflowState state) = 0;

protected:
    ~WorkflowManagerBase() = default;
};

// The position in a workflow. It moves only when told to, and only forwards.
class StateExecutor {
public:
    // Keeps the position.
    void setStateMachineForExecution(std::span<const WorkflowStage> stages) { stages_ = stages; }

    std::optional<PDMWorkflowState> getCurrentState() const;

    // One step of the current state.
    StepResult execute(WorkflowManagerBase& manager) const;

    void moveToNextState() { ++currentIndex_; }

private:
    std::span<const WorkflowStage> stages_;
    size_t currentIndex_ = 0;
};

}  // namespace kelvo::PackageDownloadManager
