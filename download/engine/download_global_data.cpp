#include "download/engine/download_global_data.h"

#include "download/engine/engine_log.h"
#include "platform/addresses.h"

namespace dav {

bool DownloadGlobalData::init(const DLEInputStruct& input) {
    session.preferences = {};
    remoteFile.reset();
    if (const std::optional<std::string> problem = platform::unfetchableAddress(input.serverURL)) {
        kLog.error("%s", *problem);
        errors.setRecord({.errorCode = DLEErrorCode::InvalidInput,
                          .message = *problem,
                          .resumable = false,
                          .action = ErrorAction::ACTION_FATAL});
        return false;
    }
    initialized_ = session.preferences.fill(input);
    if (!initialized_) {
        errors.setRecord({DLEErrorCode::InvalidInput, 0,
                          "Input parameter structure contains invalid values as preference"});
        kLog.warn("failed to init the pref of DAV");
        return false;
    }
    session.refresh();
    return true;
}

bool DownloadGlobalData::fetchRemoteFileSize(const std::stop_token& cancel) {
    if (remoteFile) return true;

    HttpDownloader http;
    http.initialize(session, cancel);
    http.stopRepeatingAt(sizeRequestsEnd);
    const std::optional<uint64_t> size = http.getRemoteFileSize();
    if (cancel.stop_requested()) return false;
    if (!size) {
        kLog.trace("failed to retrieve the server file Size");
        errors.recordFailure(http.getErrorInfo().value());
        return false;
    }
    // Space is set aside for the size that the server gives, and a range probe goes near its end.
    const uint64_t expected = session.preferences.expectedFileSize;
    if (expected != 0 && *size != 0 && *size != expected) {
        kLog.error("The server gives the size of '%s' as %llu bytes instead of %llu",
                   platform::printableAddress(session.preferences.serverURL), *size, expected);
        errors.setRecord({.errorCode = DLEErrorCode::WrongSize,
                          .message = "The server gives another size than the expected one",
                          .resumable = false,
                          .action = ErrorAction::ACTION_FATAL});
        return false;
    }

    const std::string tag = http.getResponseHeaderValue("etag").value_or("");
    if (tag.empty()) kLog.trace("failed to retrieve the ETAG header from the head request");
    intercepts.notifyIntercepts(InterceptType::INTERCEPT_INFO, "The value of ETAG for the file is " + tag);
    const bool supportsRanges = *size > 0 && http.isByteRangeSupported(*size);
    if (cancel.stop_requested()) return false;
    remoteFile = {*size, supportsRanges, tag};
    return true;
}

bool DownloadGlobalData::initializeFileDownload(const std::stop_token& cancel) {
    if (!initialized_) {
        kLog.warn("DownloadGlobalData::initializeFileDownload : not initialized");
        return false;
    }

    EnginePreferences& preferences = session.preferences;
    const bool streamRequested = preferences.requested.singleStream;
    if (streamRequested) {
        kLog.info("Preference: Client has set the preference for single stream download");
    } else if (!fetchRemoteFileSize(cancel)) {
        return false;
    }
    const RemoteFile remote = streamRequested ? RemoteFile{} : *remoteFile;
    preferences.singleStream = !remote.supportsRanges;
    applyErrorPreferences();

    eTag = remote.eTag;
    plan = {.serverURL = preferences.serverURL,
            .remoteFileSize = remote.size,
            .segmentSize = preferences.requested.segmentSize,
            .singleStream = preferences.singleStream,
            .singleStreamByRequest = streamRequested,
            .keepsResumeFile = preferences.resumeAllowed && !preferences.singleStream};
    if (!validateFilePart()) return false;

    if (const auto error = output.prepare(preferences, plan, eTag)) {
        errors.setRecord(*error);
        return false;
    }
    bytesWritten = 0;
    errors.reset();
    return true;
}

void DownloadGlobalData::applyErrorPreferences() {
    EnginePreferences& preferences = session.preferences;
    if (preferences.requested.noRetrialOnHttpErrors) {
        preferences.noRetryOnHttpErrors = true;
        kLog.info("Preference: Client has set the preference for No Retrial on Specific HTTP Errors");
    }
    const uint32_t longestWait = preferences.requested.maxRetryAfterSeconds;
    if (longestWait != 0 && longestWait != DLEPrefStruct::kDefaultMaxRetryAfterSeconds) {
        preferences.maxRetryAfterSeconds = longestWait;
        kLog.info(
            "Preference: Client has set the preference for Max Retrial Value for Retry-After header "
            "handling. Val = %lu",
            uint64_t{longestWait});
    }
}

bool DownloadGlobalData::validateFilePart() {
    const uint64_t start = session.preferences.requested.downloadStartAddress;
    const uint64_t bytes = session.preferences.requested.bytesToDownload;
    const uint64_t size = plan.remoteFileSize;
    kLog.trace("Validating preference for startAddress=%llu and bytesToDownload=%llu for fileSize=%llu",
               start, bytes, size);

    const auto refuse = [&](ixel::Log_Level level, DLEErrorCode code, const char* message) {
        kLog.log(level, "%s", message);
        errors.setRecord({code, 0, message});
        return false;
    };
    if (start != 0 || (bytes != 0 && bytes != size)) {
        if (plan.singleStream) {
            return refuse(ixel::Log_Level::Info, DLEErrorCode::FilePartNotSupported,
                          "File part download is not supported by the server");
        }
        if (start >= size || bytes > size - start) {
            return refuse(ixel::Log_Level::Trace, DLEErrorCode::InvalidInput,
                          "File Part to be downloaded doesn't falls in the range of File size");
        }
    }
    plan.startAddress = start;
    plan.bytesToDownload = bytes != 0 ? bytes : size - start;
    return true;
}

void DownloadGlobalData::reset() {
    jobs.downloads.clear();
    jobs.writes.clear();
    segments.clear();
    initialized_ = false;
}

void DownloadGlobalData::addDownloadedBytes(uint32_t thread, uint32_t count) {
    activity[thread].bytesHandedToWriter += count;
    errors.restartRetryClocks();
    // A single stream loses its data with each failure, so data is no sign that retrying gets anywhere.
    if (!plan.singleStream) errors.resetIntermittentErrorCounters();
}

void DownloadGlobalData::pushError(const DownloadErrorInfo& error) {
    errors.pushError(error);
    monitorEvent.SetEvntIntl();
}

void DownloadGlobalData::finishPendingSegment() {
    --pendingSegments;
    monitorEvent.SetEvntIntl();
}

}  // namespace dav
