#include "engine/download/download_manager.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>

#include "download/pdm/asset_download_handle.h"
#include "engine/core/disk_answers.h"
#include "engine/core/exceptions.h"
#include "engine/core/status_mapping.h"
#include "engine/core/utilities.h"
#include "engine/download/download_preferences.h"
#include "engine/model/product.h"
#include "engine/tasks/running_task.h"
#include "platform/addresses.h"
#include "util/files/file_utils.h"
#include "util/log/host_log.h"
#include "util/xml/xml_parser.h"

namespace NB {
namespace {

namespace FileUtils = IXELUtils::FileUtils;
using namespace kelvo::PackageDownloadManager;

constexpr HostLog kLog("DownloadManager");

constexpr std::chrono::milliseconds kPollInterval(300);
constexpr int kForceRetries = 3;

// What the package download manager calls the validation data.
constexpr const char* kValidationName = "validation.xml";

std::string lastComponent(const std::string& address) {
    return address.substr(address.rfind('/') + 1);
}

bool namesAFile(const std::string& name) {
    return !name.empty() && name != "." && IsSafeFileName(name);
}

uint64_t shareOf(uint64_t total, int percent) {
    const auto share = static_cast<uint64_t>(std::clamp(percent, 0, 100));
    return total / 100 * share + total % 100 * share / 100;
}

bool checkAlreadyDownloaded(const NBTAVPackage& package) {
    if (package.downloadedArchive.empty() ||
        !isThere(FileUtils::PathExists(package.downloadedArchive), kLog, package.downloadedArchive)) {
        return false;
    }

    kLog.debug("Package='%s' version='%s' already downloaded at path='%s'", package.name(), package.version(),
               package.downloadedArchive);
    return true;
}

// One download. Only the task's thread touches the handle, also to resume it after the host's retry.
class PackageDownload {
public:
    explicit PackageDownload(RunningTask& task)
        : task_(task),
          package_(task.package()),
          owner_(package_.parent().owner()),
          settings_(owner_.properties().snapshot()),
          mirrorsServer_(settings_.getProperty("replicateServerDirectoryStructure") == "true") {}
    PackageDownload(const PackageDownload&) = delete;
    PackageDownload& operator=(const PackageDownload&) = delete;

    ~PackageDownload() {
        closeDownload();
        DeleteFolderIfPresent(temporaryFolder_);
    }

    void run(const DLETimings& timings) {
        populateDownloadData();
        createDownloadFolder();
        startDownload(timings);
        waitForDownload();
        closeDownload();
        performDownloadCompleteAction();
        kLog.debug("Package download completed");
    }

private:
    void populateDownloadData();
    std::string archiveAddress() const;
    void createDownloadFolder();
    bool createManifestXMLFromManifestInfo(std::string& xml) const;
    void startDownload(const DLETimings& timings);
    [[noreturn]] void failToStart(PDMResult result, const char* step) const;
    void waitForDownload();
    void reportProgress(int percent);
    void handleError(nbtavStatus status, const PDMSnapshot& now);
    std::string whatFailed(const PDMSnapshot& now) const;
    // Hands the host `error`, which it may mend, and waits for its answer.
    void waitForHost(const CException& error);
    void closeDownload();
    void performDownloadCompleteAction();
    void mirrorValidationFile() const;

    RunningTask& task_;
    NBTAVPackage& package_;
    const ProductOwner& owner_;
    const NBProperty settings_;
    const bool mirrorsServer_;

    std::string contentBase_;
    std::string assetPath_;
    std::string archiveName_;
    std::string validationAddress_;
    std::string downloadFolder_;
    std::string temporaryFolder_;  // the download's to delete, until the package takes it over

    std::optional<AssetDownloadHandle> handle_;
    uint64_t bytesReported_ = 0;
    int forceRetries_ = 0;
};

void PackageDownload::populateDownloadData() {
    assetPath_ = package_.getProperty("Path");
    archiveName_ = lastComponent(assetPath_);

    contentBase_ = settings_.getProperty("TuvorCDNURL");
    if (contentBase_.empty()) contentBase_ = package_.parent().getProperty("Cdn.NonSecure");

    validationAddress_ = package_.getProperty("ValidationURL");
    if (const std::string& folder = settings_.getProperty("TuvorValidationURL"); !folder.empty()) {
        validationAddress_ = folder + "/" + lastComponent(validationAddress_);
    }

    if (package_.getProperty("ValidationURL").empty()) {
        throw failure(kLog, NBTAV_ERROR_DOWNLOAD,
                      "Package %s has no ValidationURL, so its download cannot be checked",
                      package_.getPackageString());
    }
    if (!namesAFile(lastComponent(validationAddress_))) {
        throw failure(kLog, NBTAV_ERROR_DOWNLOAD, "The ValidationURL '%s' of package %s names no file",
                      platform::printableAddress(validationAddress_), package_.getPackageString());
    }
    if (!namesAFile(archiveName_)) {
        throw failure(kLog, NBTAV_ERROR_DOWNLOAD, "The Path '%s' of package %s names no file", assetPath_,
                      package_.getPackageString());
    }
    if (mirrorsServer_ && !IsSafeRelativePath(assetPath_)) {
        throw failure(kLog, NBTAV_ERROR_DOWNLOAD,
                      "The Path '%s' of package %s leads out of the folder that it is downloaded to",
                      assetPath_, package_.getPackageString());
    }
    for (const std::string& address : {archiveAddress(), validationAddress_}) {
        if (const std::optional<std::string> problem = platform::unfetchableAddress(address)) {
            throw failure(kLog, NBTAV_ERROR_DOWNLOAD_INVALID_INPUT, "%s, which package %s names", *problem,
                          package_.getPackageString());
        }
    }
}

// As the package download manager puts it together.
std::string PackageDownload::archiveAddress() const {
    return contentBase_.ends_with('/') || assetPath_.starts_with('/') ? contentBase_ + assetPath_
                                                                      : contentBase_ + "/" + assetPath_;
}

void PackageDownload::createDownloadFolder() {
    if (owner_.workflowType() == NBWorkflowType::Download) {
        downloadFolder_ = settings_.getProperty("esdDirectory");
    }
    if (downloadFolder_.empty()) downloadFolder_ = temporaryFolder_ = CreatePrivateTempDirectory();

    if (mirrorsServer_) {
        std::string serverFolder = assetPath_.substr(0, assetPath_.size() - archiveName_.size());
        FileUtils::ConvertPathToOSPath(serverFolder);
        downloadFolder_ = JoinPath(downloadFolder_, serverFolder);
    }

    // Without its folder the download does not start, which is reported then.
    if (FileUtils::CreateDirectoryAtPath(downloadFolder_)) {
        if (const std::string stale = JoinPath(downloadFolder_, kValidationName);
            !FileUtils::DeleteFileAtPath(stale)) {
            kLog.warn("Failed to delete the earlier validation file '%s': %s", stale,
                      platform::errorText(errno));
        }
    }
}

bool PackageDownload::createManifestXMLFromManifestInfo(std::string& xml) const {
    IXELUtils::XMLParser manifest;
    IXELUtils::XMLParser::Node root{}, list{}, asset{};
    if (!manifest.initWithXMLString("<manifest></manifest>")) {
        kLog.fatal("Failed to initialize xml string");
        return false;
    }
    if (!manifest.getRootNode(root)) {
        kLog.fatal("Failed to get root not of xml");
        return false;
    }
    return manifest.addChildToNode("version", "1.0", root) &&
           manifest.addChildToNode("asset_list", "", root, list) &&
           manifest.addChildToNode("asset", "", list, asset) &&
           manifest.addChildToNode("asset_size", std::to_string(package_.downloadSize()), asset) &&
           manifest.addChildToNode("validation_data", validationAddress_, asset) &&
           manifest.addChildToNode("asset_rel_path", assetPath_, asset) &&
           manifest.addChildToNode("sequence_no", "1", asset) &&
           manifest.addChildToNode("asset_type", "ZIP", asset) && manifest.getXMLString(xml);
}

void PackageDownload::startDownload(const DLETimings& timings) {
    PDMInputStruct input;
    if (!createManifestXMLFromManifestInfo(input.initiatorData)) {
        throw failure(kLog, NBTAV_ERROR_WRITE_XML, "Error in creating manifest xml");
    }
    kLog.info("Package %s Download info - DownloadSize: %llu, DownloadPath:'%s'", package_.getPackageString(),
              package_.downloadSize(), downloadFolder_);

    input.workflowType = PDMWorkflowType::PackageFromManifestData;
    input.cdnPath = contentBase_;
    input.operationLocation = downloadFolder_;
    input.fileName = archiveName_;
    input.validateSignature = false;
    input.downloadPreference = downloadPreferencesFrom(settings_);

    handle_.emplace(timings);
    if (const PDMResult result = handle_->initialize(input); result != PDMResult::Success) {
        failToStart(result, "PDM input struct init failed");
    }
    if (const PDMResult result = handle_->startWorkflow(); result != PDMResult::Success) {
        failToStart(result, "PDM start workflow failed");
    }
}

void PackageDownload::failToStart(PDMResult result, const char* step) const {
    throw failure(kLog, NBTAV_ERROR_DOWNLOAD,
                  "Error (%d) in starting the download of package %s into '%s': %s", result,
                  package_.getPackageString(), downloadFolder_, step);
}

void PackageDownload::waitForDownload() {
    kLog.debug("Waiting for the package to be downloaded");

    PDMSnapshot now;
    while (now.progress.workflowStatus != PDMWorkflowStatus::Complete) {
        now = handle_->waitForChange(now.progress, kPollInterval, task_.cancelToken());
        if (task_.isCancelled()) {
            kLog.debug("Stopping download as cancel received.");
            throw EException();
        }

        reportProgress(now.progress.percent);
        const nbtavStatus status = getPDMErrorCode(now.error);
        if (status != NBTAV_OK || now.progress.workflowStatus == PDMWorkflowStatus::Failed) {
            handleError(status, now);

            // The same error again is then a change too.
            now.progress.workflowStatus = PDMWorkflowStatus::Running;
        }
    }
}

void PackageDownload::reportProgress(int percent) {
    const uint64_t bytes = std::max(shareOf(package_.downloadSize(), percent), bytesReported_);
    if (bytes > bytesReported_) forceRetries_ = 0;
    task_.reportProgress(bytes - bytesReported_);
    bytesReported_ = bytes;
}

// Returns when the download is to go on.
void PackageDownload::handleError(nbtavStatus status, const PDMSnapshot& now) {
    const PDMWorkflowStatus state = now.progress.workflowStatus;
    if (state == PDMWorkflowStatus::PausedByError && status == NBTAV_ERROR_CONNECTION &&
        forceRetries_ < kForceRetries) {
        kLog.debug("Attempting a force retry for the '%d' time", forceRetries_++);
        handle_->resumeWorkflow();
        return;
    }
    if (state != PDMWorkflowStatus::Failed && now.error.retryable) {
        return waitForHost(failure(kLog, ixel::Log_Level::Error, status,
                                   "Retryable error '%d' occurred while download %s", status,
                                   whatFailed(now)));
    }

    if (status == NBTAV_OK) status = NBTAV_ERROR_DOWNLOAD;
    throw failure(kLog, status, "Fatal Error '%d' occurred while download %s", status, whatFailed(now));
}

// "of package ... from ... to ...: why", so that a wait names what failed as a failure does.
std::string PackageDownload::whatFailed(const PDMSnapshot& now) const {
    return reasonText("of package %s from '%s' with validation data '%s' to '%s': %s",
                      package_.getPackageString(), platform::printableAddress(archiveAddress()),
                      platform::printableAddress(validationAddress_), downloadFolder_,
                      now.error.reason.empty() ? now.error.message : now.error.reason);
}

void PackageDownload::waitForHost(const CException& error) {
    handle_->pauseWorkflow();
    task_.waitForAction(error.code(), error.reason());
    if (task_.isCancelled()) return;

    handle_->setDownloadPreference(downloadPreferencesFrom(owner_.properties().snapshot()));
    kLog.debug("Resuming package download");
    handle_->resumeWorkflow();
}

void PackageDownload::closeDownload() {
    if (!handle_) return;

    kLog.debug("Closing package download");
    handle_.reset();
}

void PackageDownload::performDownloadCompleteAction() {
    const std::string archive = JoinPath(downloadFolder_, archiveName_);
    if (!archive.ends_with(".zip") || !isThere(FileUtils::PathExists(archive), kLog, archive)) {
        throw failure(kLog, NBTAV_ERROR_PACKAGE_CONTENT,
                      "There is no zips downloaded at '%s'. Its not genuine", archive);
    }
    if (mirrorsServer_) mirrorValidationFile();

    package_.downloadedArchive = archive;
    package_.downloadFolder = std::exchange(temporaryFolder_, {});
}

// Gives the validation data the name that it has on the server.
void PackageDownload::mirrorValidationFile() const {
    const std::string& folder = settings_.getProperty("validationDirectory");
    const std::string source = JoinPath(downloadFolder_, kValidationName);
    const std::string target =
        JoinPath(folder.empty() ? downloadFolder_ : folder, lastComponent(validationAddress_));
    if (IsSameFile(source, target)) return;

    if (!FileUtils::CopyFileFromSourceToDestination(source, target, true)) {
        throw failure(kLog, NBTAV_ERROR_PACKAGE_CONTENT, "Failed to copy validation file from '%s' to '%s'",
                      source, target);
    }
    if (!FileUtils::DeleteFileAtPath(source)) {
        kLog.warn("Failed to delete the validation file '%s': %s", source, platform::errorText(errno));
    }
}

}  // namespace

void DownloadManager::execute(RunningTask& task) {
    const NBTAVPackage& package = task.package();
    try {
        if (!checkAlreadyDownloaded(package)) PackageDownload(task).run(downloadTimings(timings_));
    } catch (const CException& error) {
        kLog.fatal("Error occurred in download of package %s. Error code: '%d' ", package.getPackageString(),
                   error.code());
        task.fail(error.code(), error.reason());
    }
    task.reportComplete(package.downloadSize());
}

}  // namespace NB
