#include "engine/core/status_mapping.h"

#include <algorithm>
#include <array>
#include <cerrno>

#include "platform/machine_faults.h"

namespace NB {
namespace {

using kelvo::PackageDownloadManager::PDMErrorTypes;

enum class Retry { No, AsReported };

struct DownloadMapping {
    PDMErrorTypes error;
    nbtavStatus status;
    Retry retry = Retry::No;
};

constexpr std::array kDownloadStatuses = {
    DownloadMapping{PDMErrorTypes::None, NBTAV_OK, Retry::AsReported},
    DownloadMapping{PDMErrorTypes::InvalidManifest, NBTAV_ERROR_VALIDATION_DATA},
    DownloadMapping{PDMErrorTypes::NotFound, NBTAV_ERROR_DOWNLOAD_NOT_FOUND},
    DownloadMapping{PDMErrorTypes::ProxyAuthentication, NBTAV_ERROR_PROXY_AUTHENTICATION, Retry::AsReported},
    DownloadMapping{PDMErrorTypes::InvalidInput, NBTAV_ERROR_DOWNLOAD_INVALID_INPUT},
    DownloadMapping{PDMErrorTypes::PartNotSupported, NBTAV_ERROR_DOWNLOAD_RANGE},
    DownloadMapping{PDMErrorTypes::AccessDenied, NBTAV_ERROR_DOWNLOAD_ACCESS_DENIED},
    DownloadMapping{PDMErrorTypes::DiskFull, NBTAV_ERROR_DOWNLOAD_DISK_FULL},
    DownloadMapping{PDMErrorTypes::Connection, NBTAV_ERROR_CONNECTION},
    DownloadMapping{PDMErrorTypes::ServerUnreachable, NBTAV_ERROR_SERVER_UNREACHABLE, Retry::AsReported},
    DownloadMapping{PDMErrorTypes::SegmentValidation, NBTAV_ERROR_DOWNLOAD_CORRUPT},
    // What the package downloads without a published size is its validation data.
    DownloadMapping{PDMErrorTypes::TooLarge, NBTAV_ERROR_VALIDATION_DATA},
    DownloadMapping{PDMErrorTypes::FileSystem, NBTAV_ERROR_DOWNLOAD_FILE_SYSTEM},
    DownloadMapping{PDMErrorTypes::InvalidSignature, NBTAV_ERROR_DOWNLOAD_SIGNATURE},
    DownloadMapping{PDMErrorTypes::ActionFailed, NBTAV_ERROR_DOWNLOAD_ACTION},
};

// Indexed by the command's result, and so including the results that are kept for further commands.
constexpr std::array<nbtavStatus, 43> kCommandStatuses = {
    // clang-format off
    0,   137, 138, 139, 140, 141, 142, 143, 144, 145,
    146, 147, 148, 149, 150, 151, 152, 153, 154, 155,
    187, 156, 157, 158, 159, 160, 161, 164, 165, 166,
    167, 168, 169, 170, 171, 172, 173, 174, 183, 184,
    185, 186, 175,
    // clang-format on
};

constexpr std::array<nbtavStatus, 5> kUnassignedWarnings = {158, 161, 168, 173, 174};
constexpr std::array<nbtavStatus, 6> kWarnings = {
    NBTAV_WARNING_SET_PERMISSIONS,    NBTAV_WARNING_GET_OWNER, NBTAV_WARNING_SET_OWNER,
    NBTAV_WARNING_DISPLAY_ATTRIBUTES, NBTAV_WARNING_TOUCH,     NBTAV_WARNING_REGISTER_APPLICATION};

struct MachineFaultMapping {
    platform::MachineFault fault;
    nbtavStatus status;
};

// As a download reports the same faults.
constexpr std::array kMachineFaultStatuses = {
    MachineFaultMapping{platform::MachineFault::DiskFull, NBTAV_ERROR_DOWNLOAD_DISK_FULL},
    MachineFaultMapping{platform::MachineFault::Closed, NBTAV_ERROR_DOWNLOAD_ACCESS_DENIED},
    MachineFaultMapping{platform::MachineFault::FailingDisk, NBTAV_ERROR_DOWNLOAD_FILE_SYSTEM},
    MachineFaultMapping{platform::MachineFault::OutOfMemory, NBTAV_ERROR_OUT_OF_MEMORY},
};

}  // namespace

nbtavStatus getPDMErrorCode(kelvo::PackageDownloadManager::PDMErrorStruct& error) {
    const auto mapping = std::ranges::find(kDownloadStatuses, error.errorType, &DownloadMapping::error);
    const bool isKnown = mapping != kDownloadStatuses.end();
    if (!isKnown || mapping->retry == Retry::No) error.retryable = false;
    return isKnown ? mapping->status : nbtavStatus{NBTAV_ERROR_DOWNLOAD};
}

nbtavStatus getCmdEngineErrorCode(CommandResult result) {
    const auto index = static_cast<size_t>(result);
    return index < kCommandStatuses.size() ? kCommandStatuses[index] : nbtavStatus{NBTAV_ERROR_COMMAND};
}

bool isCommandWarning(nbtavStatus status) {
    return std::ranges::count(kWarnings, status) > 0 || std::ranges::count(kUnassignedWarnings, status) > 0;
}

std::optional<nbtavStatus> failingMachineStatus(int error) {
    // A folder closed to this user is a matter of rights, which is what the warnings are about.
    return platform::isFailingMachine(error) ? machineFaultStatus(error) : std::nullopt;
}

nbtavStatus commandFailureStatus(CommandResult result, int error) {
    const nbtavStatus status = getCmdEngineErrorCode(result);
    return isCommandWarning(status) ? failingMachineStatus(error).value_or(status) : status;
}

std::optional<nbtavStatus> machineFaultStatus(int error) {
    const auto fault = platform::machineFaultOf(error);
    if (!fault) return std::nullopt;
    return std::ranges::find(kMachineFaultStatuses, *fault, &MachineFaultMapping::fault)->status;
}

nbtavStatus unansweredStatus(int error) {
    return machineFaultStatus(error).value_or(NBTAV_ERROR_DOWNLOAD_FILE_SYSTEM);
}

}  // namespace NB
