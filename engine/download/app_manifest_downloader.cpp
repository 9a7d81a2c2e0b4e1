#include "engine/download/app_manifest_downloader.h"

#include <chrono>

#include "download/pdm/asset_download_handle.h"
#include "engine/core/exceptions.h"
#include "engine/core/status_mapping.h"
#include "engine/core/utilities.h"
#include "engine/download/download_preferences.h"
#include "engine/progress/progress_manager.h"
#include "nbtav/os_utils.h"
#include "platform/addresses.h"
#include "platform/settings.h"
#include "util/files/file_utils.h"
#include "util/log/host_log.h"

namespace NB {
namespace {

using namespace kelvo::PackageDownloadManager;

constexpr HostLog kLog("AppManifestDownloader");

constexpr const char* kDescriptionName = "Application.json";
constexpr std::chrono::milliseconds kPollInterval(100);
// A description has no published size; one of a thousand packages takes well under 2 MiB.
constexpr uint64_t kLargestDescription = 4 << 20;

std::string platformQuery(const NBProperty& properties) {
    namespace OSUtils = IXELUtils::OSUtils;

    if (const std::string& platform = properties.getProperty("Platform"); !platform.empty()) {
        return "&platform=" + platform;
    }
    OSUtils::OSBitness bitness = OSUtils::OSBitness::Bits32;
    OSUtils::GetCurrentOSBitness(bitness);
    return bitness == OSUtils::OSBitness::Bits64 ? "&platform=osx10-64&platform=osx10" : "&platform=osx10";
}

void waitForDownloadComplete(const AssetDownloadHandle& handle, ProgressManager& progress,
                             const std::string& address, const std::string& folder) {
    PDMSnapshot now;
    while (now.progress.workflowStatus != PDMWorkflowStatus::Complete) {
        now = handle.waitForChange(now.progress, kPollInterval);
        if (progress.overallState() == WorkflowState::Cancelled) throw EException();

        const nbtavStatus status = getPDMErrorCode(now.error);
        const PDMWorkflowStatus state = now.progress.workflowStatus;
        if (status != NBTAV_OK || state == PDMWorkflowStatus::Failed) {
            // "Unreachable" would tell the host that it can retry.
            const bool isGeneral = status == NBTAV_OK || status == NBTAV_ERROR_SERVER_UNREACHABLE;
            const nbtavStatus thrown = now.error.errorType == PDMErrorTypes::TooLarge
                                           ? nbtavStatus{NBTAV_ERROR_INVALID_DESCRIPTION}
                                       : isGeneral ? nbtavStatus{NBTAV_ERROR_DOWNLOAD}
                                                   : status;
            throw failure(kLog, thrown, "Fatal Error '%d' occurred while download of '%s' to '%s': %s",
                          thrown, platform::printableAddress(address), folder,
                          now.error.reason.empty() ? now.error.message : now.error.reason);
        }
        progress.sendProgress({.action = NBActionType::Download,
                               .kind = state == PDMWorkflowStatus::Complete
                                           ? NBProgressType::DescriptionDownloaded
                                           : NBProgressType::WorkflowRunning});
    }
}

}  // namespace

std::string defaultPackageServiceURL() {
    return "https://" + platform::settings::serviceHost() + "/kelvo-glt-external/core/v2/applications";
}

void AppManifestDownloader::downloadAppJsonAsFile(const std::string& name, const std::string& version,
                                                  const std::string& serviceAddress,
                                                  const std::string& folder, const NBProperty& properties) {
    if (folder.empty() || name.empty() || version.empty()) {
        throw failure(kLog, NBTAV_ERROR_DOWNLOAD,
                      "Something is an empty string. This should not have happened");
    }

    std::string address = serviceAddress.empty() ? defaultPackageServiceURL() : serviceAddress;
    address += "?name=" + name + "&version=" + version + platformQuery(properties);
    if (const std::string& build = properties.getProperty("BuildVersion"); !build.empty()) {
        address += "&build=" + build;
    }
    downloadFileSync(address, folder, kDescriptionName, properties);
}

void AppManifestDownloader::downloadFileSync(const std::string& address, const std::string& folder,
                                             const std::string& fileName, const NBProperty& properties) {
    PDMInputStruct input;
    input.workflowType = PDMWorkflowType::SingleFile;
    input.initiatorURL = address;
    input.operationLocation = folder;
    input.fileName = fileName;
    input.reserved = false;
    input.validateSignature = false;
    input.downloadPreference = downloadPreferencesFrom(properties);
    input.downloadPreference.singleStream = true;
    input.downloadPreference.largestSize = kLargestDescription;
    // A folder that is complete stays so when the server fails.
    input.downloadPreference.replaceExistingFile = true;

    AssetDownloadHandle handle(downloadTimings());
    if (handle.initialize(input) != PDMResult::Success) {
        throw failure(kLog, NBTAV_ERROR_DOWNLOAD, "Error in initializing PDM for download of file %s",
                      platform::printableAddress(address));
    }
    if (handle.startWorkflow() != PDMResult::Success) {
        throw failure(kLog, NBTAV_ERROR_DOWNLOAD, "Error in startWorkflow in PDM for download of file %s",
                      platform::printableAddress(address));
    }
    waitForDownloadComplete(handle, progress_, address, folder);
}

}  // namespace NB
