/*
 * Manages a download's files on disk, from their opening to the final rename or the cleanup.
 * prepare first tries to continue an earlier run, which needs a partial file of the right length
 * and a resume file whose headers match the plan; otherwise it deletes the leftovers and creates
 * both anew. While segments arrive, their progress is kept in the resume file, if there is one. In
 * the end the files are closed for a later run, renamed to the final name, or deleted.
 */
#include "download/engine/download_output.h"

#include <array>

#include "download/engine/engine_log.h"
#include "platform/addresses.h"
#include "platform/file_tree.h"

namespace dav {
namespace {

constexpr const char* kETagKey = "ETAG";
constexpr const char* kServerPathKey = "SERVER_PATH";

// One table serves both the writing and the checking of the headers, so a value added to it is
// covered on both sides.
struct NumericHeader {
    const char* key;
    uint64_t value;
    const char* whenChanged;
};

// The keys are what resume files on disk contain, so changing their spelling makes earlier
// downloads start again.
std::array<NumericHeader, 4> numericHeaders(const DownloadPlan& plan) {
    return {{
        {"FILE_SIZE", plan.remoteFileSize, "File size has changed. Restarting the download"},
        {"SEGMENT_SIZE", plan.segmentSize, "segment size has changed. Restarting the download"},
        {"NO_Of_BYTES_TO_DOWNLOAD", plan.bytesToDownload,
         "NoOfBytesToDownload has changed. Restarting the download"},
        {"DOWNLOAD_START_ADDRESS", plan.startAddress,
         "start address of downloading has changed now. Restarting the download"},
    }};
}

ResumeHeaders buildResumeHeaders(const DownloadPlan& plan, const std::string& eTag) {
    ResumeHeaders headers = {{kETagKey, eTag}, {kServerPathKey, platform::printableAddress(plan.serverURL)}};
    for (const NumericHeader& header : numericHeaders(plan)) {
        headers[header.key] = std::to_string(header.value);
    }
    return headers;
}

// Takes the headers by value because looking up a missing key with [] inserts it.
bool validateResumeHeaders(ResumeHeaders stored, const DownloadPlan& plan, const std::string& eTag) {
    if (stored[kETagKey] != eTag || stored[kServerPathKey] != platform::printableAddress(plan.serverURL)) {
        kLog.trace(
            "Either ETAG value or server URL is changed from the last download. Hence download will resume "
            "from start again");
        return false;
    }
    for (const NumericHeader& header : numericHeaders(plan)) {
        // A value that does not parse counts as 0, so it is refused unless the plan's own value is
        // 0, as a start address may be.
        if (parseUnsignedDecimal(stored[header.key]).value_or(0) == header.value) continue;
        kLog.trace("%s", header.whenChanged);
        return false;
    }
    return true;
}

}  // namespace

std::optional<DLEErrorStruct> DownloadOutput::prepare(const EnginePreferences& preferences,
                                                      const DownloadPlan& plan, const std::string& eTag) {
    directory_ = preferences.targetDirectory;
    finalPath_ = preferences.finalPath();
    replacesFinalFile_ = preferences.requested.replaceExistingFile;
    // Forgets a folder made by an earlier prepare, which cleanUpOutput must not remove on behalf
    // of this one.
    directoryCreated_ = false;
    resumed_ = plan.keepsResumeFile && openForResume(plan, eTag);
    if (!resumed_) {
        if (auto error = createAfresh(plan.bytesToDownload)) return error;
        if (plan.keepsResumeFile) createResumeFile(plan, eTag);
    }

    return std::nullopt;
}

// May return false with either file still open; createAfresh closes both before it deletes them.
bool DownloadOutput::openForResume(const DownloadPlan& plan, const std::string& eTag) {
    const auto refuse = [](const char* reason) {
        kLog.warn("%s", reason);
        return false;
    };
    // A download that cannot be resumed for any reason begins afresh, and meets a failing disk there.
    if (!fileExists(resumeFilePath()).isPresent()) return false;
    // createAfresh gives the file its full length at once, so the length shows that it fits this
    // plan, not how much has arrived.
    if (int code = 0; !file_.open(temporaryPath(), code) || file_.length() != plan.bytesToDownload)
        return false;
    if (!resumeFile_.initialize(resumeFilePath())) return refuse("failed to init kemd file in write mode.");
    if (!resumeFile_.isValidKEMDFile()) {
        return refuse("kemd file is not valid. And download should begin from beginning.");
    }
    // Divides by the segment size, so a plan that keeps a resume file needs one above 0.
    const std::optional<ResumeHeaders> headers =
        resumeFile_.readHeaders(plan.bytesToDownload / plan.segmentSize);
    if (!headers) return refuse("Failed to get the headers from the kemd file.");
    // refuse returns false, so the right side adds the log line without changing the result.
    return validateResumeHeaders(*headers, plan, eTag) ||
           refuse("Headers are invalid in KEMD file. The download would resume from start now.");
}

std::optional<DLEErrorStruct> DownloadOutput::createAfresh(uint64_t length) {
    const std::string path = temporaryPath();
    int code = 0;
    // First, so that no later run finds the old counters beside new content.
    if (!deleteKEMDFile(code))
        return DownloadErrorState::fileSystemError(code, resumeFilePath(), lastFileSystemError());

    // An empty directory counts as present: there is nothing to look up or create.
    const platform::Presence folder =
        directory_.empty() ? platform::Presence::present({}) : directoryExists(directory_);
    // Whether the folder exists could not be found out, so the fault of the lookup itself is
    // reported instead of trying to create it.
    if (!folder.isKnown()) {
        return DownloadErrorState::fileSystemError(pathErrorCode(folder.fault()), directory_, folder.fault());
    }
    if (folder.isAbsent()) {
        // Remembered so that cleanUpOutput removes a folder made here and leaves one that was
        // there before.
        directoryCreated_ = createDirectory(directory_, code);
        if (!directoryCreated_) {
            kLog.error("failed to create a dir - %s on local disk.", directory_);
            return DownloadErrorState::fileSystemError(code, directory_, lastFileSystemError());
        }
    }
    // Releases the handle that a refused resume may have left open on the file about to be
    // deleted.
    file_ = {};
    if (!deleteFile(path, code) || !file_.create(path, length, code)) {
        kLog.error("failed to create a file of %llu bytes on local disk at %s.", length, path);
        return DownloadErrorState::fileSystemError(code, path, lastFileSystemError());
    }
    return std::nullopt;
}

// A download can do without one.
void DownloadOutput::createResumeFile(const DownloadPlan& plan, const std::string& eTag) {
    // Each step runs only if the one before it succeeded. If the file cannot be created, progress
    // is not stored and close deletes the partial output.
    if (!resumeFile_.create(resumeFilePath())) {
        kLog.error("failed to create a file (%s) on local disk.", resumeFilePath());
    } else if (!resumeFile_.writeKEMDMetaInfoString()) {
        kLog.error("Failed to write the meta information in the kemd file");
    } else if (!resumeFile_.writeHeaders(buildResumeHeaders(plan, eTag),
                                         plan.bytesToDownload / plan.segmentSize)) {
        kLog.error("Failed to write the kemd headers in the file");
    }
}

uint32_t DownloadOutput::segmentProgress(const Segment& segment) const {
    const uint64_t count = resumed_ ? resumeFile_.readSegmentProgress(segment.index) : 0;
    // A count larger than the segment cannot be right and is taken as 0, so the segment is fetched
    // whole: for a size of 300, a stored 120 stays 120 and a stored 512 becomes 0.
    return count <= segment.size ? static_cast<uint32_t>(count) : 0;
}

// Call it once the bytes are written, since a resumed run reads them back instead of fetching
// them. Does nothing without a resume file.
void DownloadOutput::setSegmentProgress(const Segment& segment, uint32_t count) {
    if (resumeFile_.isOpen()) resumeFile_.writeSegmentProgress(segment.index, count);
}

void DownloadOutput::close() {
    // Both answers are taken before the handles are closed. A second call finds no open file and
    // deletes nothing.
    const bool hasPartialFile = file_.isOpen();
    const bool isResumable = resumeFile_.isOpen();
    file_ = {};
    resumeFile_.close();
    // Without a resume file a later run starts afresh, and the bytes would only be in the way.
    if (int ignored = 0; hasPartialFile && !isResumable) deleteFile(temporaryPath(), ignored);
}

std::optional<DLEErrorStruct> DownloadOutput::renameOutputFile() {
    int code = 0;
    // A failure is only logged: a leftover resume file does no harm to a finished download, and
    // without its partial file openForResume refuses it.
    if (!deleteKEMDFile(code)) {
        kLog.trace("[WARN]: Failed to delete the kemd file. May be due to some unclosed handle.");
    }
    // The name is the one way to the file from here on, so it must still lead to what was written.
    if (!file_.isAt(temporaryPath())) {
        kLog.error("the output file %s has been replaced since it was written", temporaryPath());
        return DownloadErrorState::fileSystemError(file_error::kOther, temporaryPath(), 0);
    }
    // Closed before the rename because closing can still report a failed write, and such a file
    // must not get the final name.
    if (!file_.close(code))
        return DownloadErrorState::fileSystemError(code, temporaryPath(), lastFileSystemError());
    if (replacesFinalFile_) {
        // Like renameFile below, takes the new name first and the current one second.
        if (replaceFile(finalPath_, temporaryPath(), code)) return std::nullopt;
        return DownloadErrorState::fileSystemError(code, temporaryPath(), lastFileSystemError());
    }
    // Looked up beforehand so that a taken name gets its own error code; the finished download
    // then stays under its temporary name.
    const platform::Presence existing = fileExists(finalPath_);
    if (!existing.isKnown()) {
        return DownloadErrorState::fileSystemError(pathErrorCode(existing.fault()), finalPath_,
                                                   existing.fault());
    }
    if (existing.isPresent()) {
        return DLEErrorStruct{
            DLEErrorCode::TargetExists, 0,
            "Failed to rename the file as there is already another file with that name present"};
    }
    if (renameFile(finalPath_, temporaryPath(), code)) return std::nullopt;
    return DownloadErrorState::fileSystemError(code, temporaryPath(), lastFileSystemError());
}

// Each deletion is tried even if another failed, and failures are logged, not returned.
void DownloadOutput::cleanUpOutput() {
    kLog.trace("cleaning the output file");
    close();
    int code = 0;
    if (!deleteFile(temporaryPath(), code)) {
        kLog.error("failed to delete the output file - %s", temporaryPath());
    }
    if (!deleteKEMDFile(code)) kLog.warn("[WARN] failed to delete the kemd file");
    // The exchange clears the flag, so a second call leaves the folder alone. A folder that holds
    // other files is an expected case and stays without an error; errno is read right after the
    // removal that set it.
    if (std::exchange(directoryCreated_, false) && !platform::removeFolder(directory_) &&
        errno != ENOTEMPTY) {
        kLog.error("failed to clean up the created output directory - %s", directory_);
    }
}

// Closes the file before deleting it, after which setSegmentProgress does nothing. The caller
// decides what a failure means: createAfresh gives up, the others log it.
bool DownloadOutput::deleteKEMDFile(int& code) {
    resumeFile_.close();
    return deleteFile(resumeFilePath(), code);
}

}  // namespace dav
