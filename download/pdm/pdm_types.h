#pragma once

#include <cstdint>
#include <string>

#include "download/engine/dle_types.h"

// The records and codes that cross the package download manager's interface.
namespace kelvo::PackageDownloadManager {

// Any other value makes a workflow that completes without doing anything.
enum class PDMWorkflowType : int {
    // Fetches the manifest at `initiatorURL`, then its asset, into a private temporary folder. The asset's
    // actions write into `operationLocation`.
    PackageFromManifestURL = 0,
    // Fetches the file at `initiatorURL` into `operationLocation`, which is made if it is missing.
    SingleFile = 1,
    // The manifest is `initiatorData`. Validation data, asset and whatever its actions write all go into
    // `operationLocation`, which must exist.
    PackageFromManifestData = 2,
};

enum class PDMWorkflowStatus : int {
    PausedByClient = 1,
    PausedByError = 2,  // With a retryable error; waits to be resumed or closed.
    Failed = 4,         // With an error that is not retryable.
    Closed = 8,         // Also: not started yet.
    Running = 16,
    Complete = 32,
};

constexpr bool isPaused(PDMWorkflowStatus status) {
    return status == PDMWorkflowStatus::PausedByClient || status == PDMWorkflowStatus::PausedByError;
}

constexpr bool hasEnded(PDMWorkflowStatus status) {
    return status != PDMWorkflowStatus::Running && !isPaused(status);
}

enum class PDMErrorTypes : int {
    None = 0,
    // Or validation data that is missing, malformed or does not fit the asset. A read of validation data
    // that the machine fails is reported as the engine reports that fault.
    InvalidManifest = -3,

    // The download engine's own codes.
    NotFound = -4,
    ProxyAuthentication = -8,
    InvalidInput = -10,
    PartNotSupported = -15,
    AccessDenied = -20,
    DiskFull = -30,
    Connection = -45,
    ServerUnreachable = -50,
    SegmentValidation = -60,
    TooLarge = -57,  // a file of no published size that is longer than the download allows

    FileSystem = -190,  // Also: the target file exists already.
    UnknownActionFailed = -201,
    DownloadFailed = -210,  // Any other failure of the engine.
    InvalidSignature = -220,
    ActionFailed = -230,
};

// The answer of an operation. What goes wrong while a workflow runs shows in its error record instead.
enum class PDMResult : int {
    Success = 0,
    Failure = -1,
    InvalidRequest = -10,
    NotInitialized = -40,
    AlreadyStarted = 30,
};

struct PDMProgressStruct {
    int percent = -1;        // -1 until there is a first value; it never falls.
    uint64_t assetSize = 0;  // From the manifest, once that has been read.
    PDMWorkflowStatus workflowStatus = PDMWorkflowStatus::Closed;

    bool operator==(const PDMProgressStruct&) const = default;
};

struct PDMErrorStruct {
    PDMErrorTypes errorType = PDMErrorTypes::None;
    bool retryable = true;
    // "P:" and the error type. A failed download adds the engine's extended and own code: "P:-4,PS:404,G:-4".
    std::string message{};
    // The cause in words, for the host: the file, the segment, the system's error. May be empty.
    std::string reason{};

    bool operator==(const PDMErrorStruct&) const = default;
};

// Both records as they were at one instant.
struct PDMSnapshot {
    PDMProgressStruct progress;
    PDMErrorStruct error;
};

// Told whenever the percent rises and whenever an error stops the workflow. It runs on the workflow's thread
// and may read the handle's records, but must call none of its other operations.
class IPDMIntercept {
public:
    virtual void execute(const PDMProgressStruct& progress) = 0;
    virtual void execute(const PDMErrorStruct& error) = 0;

protected:
    ~IPDMIntercept() = default;
};

struct PDMAssetInfo {
    PDMWorkflowType workflowType = PDMWorkflowType::SingleFile;
    std::string cdnPath;  // Put in front of a manifest's relative paths, with no "/" added.
    std::string initiatorURL;
    std::string initiatorData;
    std::string operationLocation;
    std::string fileName;  // The local name of the file or asset; if empty, the last segment of its address.
    bool reserved = true;
    bool validateSignature = true;       // Only a single file's code signature is ever checked.
    IPDMIntercept* intercept = nullptr;  // Optional; must outlive the handle.
};

struct PDMInputStruct : PDMAssetInfo {
    DLEPrefStruct downloadPreference;
};

}  // namespace kelvo::PackageDownloadManager
