#include "engine/extract/extract_manager.h"

#include <fcntl.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/core/exceptions.h"
#include "engine/core/status_mapping.h"
#include "engine/core/utilities.h"
#include "engine/model/product.h"
#include "engine/tasks/running_task.h"
#include "platform/file_tree.h"
#include "platform/io.h"
#include "platform/places.h"
#include "platform/work_folder.h"
#include "util/log/host_log.h"
#include "util/zip/unzip_handler.h"

namespace NB {
namespace {

constexpr HostLog kLog("ExtractManager");

constexpr int kRetries = 3;

constexpr std::string_view kPackageXmlExtension = ".tavx";

// Small files are reported together: a packet for each would cost more than writing it.
constexpr uint64_t kLeastReportedBytes = 256 << 10;

// What an archive may unpack to: what its package declares, a tenth more and 1 MiB, for the ways of counting
// that publishers use. A package that declares nothing is bounded by its volume alone.
constexpr uint64_t kExtractAllowance = uint64_t{1} << 20;

std::optional<uint64_t> extractLimitOf(const NBTAVPackage& package) {
    if (package.getProperty("ExtractSize").empty()) return std::nullopt;
    const uint64_t declared = package.extractSize();
    const uint64_t margin = declared / 10 + kExtractAllowance;
    return declared > UINT64_MAX - margin ? UINT64_MAX : declared + margin;
}

// What is extracted there is later installed and run as root, so a folder that another user could change is
// never used. One that merely cannot be made fails as an extraction does.
platform::WorkFolder openBaseFolder(const std::string& base) {
    platform::WorkFolder folder = platform::openWorkFolder(base, true);
    if (folder || folder.fault == platform::WorkFolderFault::Unusable) return folder;

    throw failure(kLog, NBTAV_ERROR_WORK_FOLDER, "Refusing the work folder '%s', which %s", base,
                  platform::describe(folder.fault));
}

// One attempt. Its folder is deleted unless the package takes it over.
class Extraction {
public:
    explicit Extraction(RunningTask& task) : task_(task), package_(task.package()) {}
    Extraction(const Extraction&) = delete;
    Extraction& operator=(const Extraction&) = delete;

    ~Extraction() {
        if (!folder_) return;
        kLog.debug("Cleaning up extract folder at path '%s'", path_);
        // A work folder that stays is swept with the abandoned ones at the next run.
        std::ignore = platform::removePrivateFolder(folder_);
    }

    void startExtraction();
    void performExtractCompleteAction();

private:
    // 0, or the errno of the failure.
    int createFolder();
    ZLibCallbackAction unzipCallback(const ZLibCBData& event);

    // Below the folder.
    std::string findPackageXml() const;

    RunningTask& task_;
    NBTAVPackage& package_;
    std::string base_;  // the work folder that holds the extract folder
    std::string path_;
    platform::PrivateFolder folder_;  // empty until this attempt has made it
    uint64_t unreportedBytes_ = 0;
};

int Extraction::createFolder() {
    const std::string installDirectory =
        package_.parent().owner().properties().getExpandedProperty("INSTALLDIR");
    base_ = ExtractBaseFolderFor(installDirectory);
    const std::string folder = NBTAVUtilGetRandomDirectoryInTemp(base_);
    const platform::WorkFolder baseFolder = openBaseFolder(base_);
    if (baseFolder) folder_ = platform::createPrivateFolderAt(baseFolder.fd.get(), platform::nameOf(folder));
    if (!folder_) {
        const int error = errno;
        kLog.error("Cannot make the extract folder '%s': %s", folder, platform::errorText(error));
        return error;
    }
    path_ = folder;
    return 0;
}

void Extraction::startExtraction() {
    const int folderError = createFolder();
    const bool created = folderError == 0;
    package_.extractedFiles.clear();

    UnzipHandler unzipper;
    kLog.trace("Setting file open option to false in the unzipper");
    unzipper.setFileOpenOption(false);
    unzipper.setExtractedSizeLimit(extractLimitOf(package_));
    unzipper.setCallback(
        [](ZLibCBData* event) { return static_cast<Extraction*>(event->userData)->unzipCallback(*event); },
        this);

    kLog.info("Package %s Extract info - ExtractSize: %llu, ExtractPath:'%s'", package_.getPackageString(),
              package_.extractSize(), path_);
    const bool extracted =
        created && unzipper.unzipInto(package_.downloadedArchive.c_str(), folder_.fd.get(), path_);

    // Also after a success: being stopped among the links, which come last, counts as one.
    task_.stopIfCancelled();
    if (extracted) return;

    // Another attempt would meet the same disk.
    const int error = created ? unzipper.systemError() : folderError;
    if (const auto fault = machineFaultStatus(error)) {
        throw failure(kLog, *fault, "Package %s cannot be extracted from '%s' to '%s': %s",
                      package_.getPackageString(), package_.downloadedArchive, path_,
                      platform::errorText(error));
    }
    // Nor would it find the folder in another user's hands.
    if (platform::isRefusal(error)) {
        throw failure(kLog, NBTAV_ERROR_EXTRACT, "Package %s cannot be extracted below '%s': %s",
                      package_.getPackageString(), base_, platform::errorText(error));
    }
    if (package_.extractAttempts >= kRetries) {
        if (const auto& refused = unzipper.refusal()) {
            throw failure(kLog, NBTAV_ERROR_EXTRACT,
                          "Package %s cannot be extracted from the damaged archive '%s': the entry '%s' %s",
                          package_.getPackageString(), package_.downloadedArchive, refused->entryName,
                          refused->reason);
        }
        throw failure(kLog, NBTAV_ERROR_EXTRACT,
                      "Package %s cannot be extracted from the damaged archive '%s'",
                      package_.getPackageString(), package_.downloadedArchive);
    }
    kLog.info("Package extraction failed for '%d' time, Retrying", ++package_.extractAttempts);
    throw RException();
}

ZLibCallbackAction Extraction::unzipCallback(const ZLibCBData& event) {
    if (task_.isCancelled()) {
        kLog.debug("Stopping extract as cancel received");
        return ZLibCallbackAction::Stop;
    }

    unreportedBytes_ += event.bytesWritten;
    if (unreportedBytes_ >= kLeastReportedBytes) task_.reportProgress(std::exchange(unreportedBytes_, 0));
    if (event.eventCode == ZLibEvent::EntryDone) package_.addFile(event.entryName, event.isDirectory);
    return ZLibCallbackAction::Continue;
}

void Extraction::performExtractCompleteAction() {
    package_.packageXmlInFolder = findPackageXml();
    package_.packageXml = JoinPath(path_, package_.packageXmlInFolder);

    if (NBTAVUtilFolderExistsAtPath(package_.downloadFolder).isPresent()) {
        kLog.debug("Deleting download folder '%s'", package_.downloadFolder);
        DeleteFolderIfPresent(std::exchange(package_.downloadFolder, {}));
    }
    package_.extractFolder = std::exchange(path_, {});
    package_.extractedFolder = std::exchange(folder_, {});
}

// Appends the paths of the command lists directly in `folder`, which lies at `path` below the extract folder.
void addPackageXmlsIn(int folder, const std::string& path, std::vector<std::string>& found) {
    std::vector<platform::FolderEntry> entries;
    if (folder >= 0 && !platform::readFolder(folder, entries)) {
        const int error = errno;
        throw failure(kLog, unansweredStatus(error), "Error (%d) in listing the extracted folder '%s': %s",
                      error, path, platform::errorText(error));
    }
    for (const platform::FolderEntry& entry : entries) {
        if (!entry.isFolder && entry.name.size() > kPackageXmlExtension.size() &&
            entry.name.ends_with(kPackageXmlExtension)) {
            found.push_back(path.empty() ? entry.name : platform::joinPath(path, entry.name));
        }
    }
}

std::string Extraction::findPackageXml() const {
    std::vector<std::string> found;
    addPackageXmlsIn(folder_.fd.get(), "", found);

    const std::string& payload = package_.payloadFolderName();
    if (found.size() != 1 && IsSafeRelativePath(payload)) {
        const auto inPayload = platform::openBelow(folder_.fd.get(), payload, O_DIRECTORY);
        addPackageXmlsIn(inPayload ? inPayload->fd.get() : -1, payload, found);
    }
    if (found.size() != 1 || !IsSafeRelativePath(payload)) {
        throw failure(kLog, NBTAV_ERROR_PACKAGE_CONTENT,
                      "Error occurred in extract. Number of tavx file inside extract folder not as per "
                      "expectation, in the archive '%s'",
                      package_.downloadedArchive);
    }
    return found.front();
}

}  // namespace

void ExtractManager::execute(RunningTask& task) {
    const NBTAVPackage& package = task.package();
    try {
        Extraction extraction(task);
        extraction.startExtraction();
        extraction.performExtractCompleteAction();
    } catch (const CException& error) {
        kLog.fatal("Error occurred in extract of package %s. Error code: '%d' ", package.getPackageString(),
                   error.code());
        task.fail(error.code(), error.reason());
    }
    task.reportComplete(package.extractSize());
}

}  // namespace NB
