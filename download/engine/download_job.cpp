#include "download/engine/download_job.h"

#include "download/engine/engine_log.h"
#include "download/engine/file_access.h"
#include "download/engine/http_errors.h"
#include "platform/addresses.h"
#include "platform/handles.h"

namespace dav {
namespace {

using enum DownloadErrorType;
using Ends = FileSerializerJob::Ends;
using Next = JobOutcome::Next;
using ReadResult = HttpDownloader::ReadResult;

constexpr uint32_t kWriteChunkSize = 256 << 10;
constexpr int kExpectationFailed = 417;

}  // namespace

// Numbered from 1, as the validation data numbers its segments.
DownloadErrorInfo segmentRejected(const Segment& segment) {
    return {.errorType = ERROR_SEGMENT_VALIDATION_FAILURE,
            .errorCode = kExpectationFailed,
            .message = "The bytes of segment " + std::to_string(segment.index + 1) +
                       " differ from its validation data",
            .segmentNumber = segment.index};
}

JobOutcome DownloadJob::execute(const JobContext& context) {
    error_.reset();
    context.http.initialize(shared_.session, context.interrupt);
    const platform::ScopeGuard endRequest([&] { context.http.cancelDownload(); });

    if (sleepUntil(nextAttempt_, context.interrupt) &&
        (shared_.plan.singleStream ? singleStreamDownload(context)
                                   : downloadAllPendingBytesForOneSegment(context))) {
        return {};
    }
    if (shared_.plan.singleStream) shared_.bytesWritten = 0;  // it will start over
    if (error_) return afterFailure();

    if (context.threadState == DLEThreadState::PauseRequested) {
        kLog.trace("the download job (%d) is PAUSED", segment_.index);
    } else {
        kLog.info("the download job (%d) is cancelled", segment_.index);
    }
    return {Next::PutBack};
}

JobOutcome DownloadJob::afterFailure() {
    const DownloadErrorType type = error_->errorType;
    kLog.error("the download job (%d) failed to execute. The job state is STOPPED_STATE ", segment_.index);
    if (DownloadErrorState::isFatalErrorType(type)) {
        kLog.error("the download job (%d) failed to execute. The job state is ERROR_STATE ", segment_.index);
        kLog.info("WorkerThread::ThreadProc Current job is in Error State which is not recoverable");
        return {Next::Discard, error_};
    }
    if (type == http_backoff_error) {
        kLog.error("the download job (%d) failed to execute. The job state is PAUSED_STATE ", segment_.index);
        return {Next::PutBackAndPause, error_};
    }
    // What came before a broken connection is good, and a link that always breaks early still gets through.
    if (type != ERROR_HTTP_CONNECTION_ERR && type != http_timeout_error) reset();
    // An overloaded server that says when to come back is not asked again before then.
    nextAttempt_ =
        Clock::now() + retryWait(error_->retryAfterSeconds, shared_.session.preferences.maxRetryAfterSeconds,
                                 shared_.session.timings);
    return {Next::PutBack, error_};
}

bool DownloadJob::downloadAllPendingBytesForOneSegment(const JobContext& context) {
    if (!takeBuffer(context) || !receiveRange(context) || !validateSegment()) return false;
    flush(context, Ends::Segment);
    return true;
}

// Never flushes the bytes that fill the segment: on disk they would vouch for it before its check.
bool DownloadJob::receiveRange(const JobContext& context) {
    ThreadActivity& activity = shared_.activity[context.threadIndex];
    activity.markJobStarted();
    const platform::ScopeGuard ended([&] { activity.markJobEnded(); });

    const uint64_t start = shared_.plan.startAddress + segment_.offset;
    if (!context.http.openRangeRequest(start + filled_, start + segment_.size - 1,
                                       shared_.plan.remoteFileSize)) {
        kLog.trace("downloadAllPendingBytesForOneSegment: failed to init the http downloader for job(%d)",
                   segment_.index);
        error_ = context.http.getErrorInfo();
        return false;
    }
    while (true) {
        const ReadResult result = read(context);
        if (filled_ == segment_.size) return true;
        if (filled_ - flushed_ >= kWriteChunkSize) flush(context, Ends::Nothing);
        if (result == ReadResult::Data) continue;

        error_ = result == ReadResult::End ? connectionDropped() : context.http.getErrorInfo();
        if (error_) kLog.trace("error in downloading by job (%d)", segment_.index);
        return false;
    }
}

bool DownloadJob::singleStreamDownload(const JobContext& context) {
    reset();
    segment_ = {.size = shared_.plan.segmentSize};
    if (!context.http.openRequest(shared_.plan.remoteFileSize)) {
        kLog.trace("failed to init the http downloader for download job(%d)", segment_.index);
        error_ = context.http.getErrorInfo();
        return false;
    }
    const std::optional<uint64_t> length =
        parseUnsignedDecimal(context.http.getResponseHeaderValue("content-length").value_or(""));
    if (length && isBeyondLargestSize(*length)) return failAsTooLarge();

    for (bool ended = false; !ended;) {
        if (!takeBuffer(context) || !receiveStreamSegment(context, ended)) return false;
        segment_.size = filled_;
        if (segment_.size > 0 && !validateSegment()) return false;

        ++shared_.pendingSegments;
        flush(context, ended ? Ends::File : Ends::Segment);
        reset();
        segment_ = {segment_.index + 1, segment_.offset + segment_.size, segment_.size};
    }

    shared_.eTag = context.http.getResponseHeaderValue("etag").value_or("");
    if (shared_.eTag.empty()) kLog.trace("No ETAG header found in the single stream download.");
    shared_.finishPendingSegment();  // the stream itself counted as one
    return true;
}

bool DownloadJob::receiveStreamSegment(const JobContext& context, bool& streamEnded) {
    ReadResult result = ReadResult::Data;
    while (result == ReadResult::Data && filled_ < segment_.size) {
        result = read(context);
        if (isBeyondLargestSize(segment_.offset + filled_)) return failAsTooLarge();
    }
    if (result == ReadResult::Failed) {
        error_ = context.http.getErrorInfo();
        if (error_) kLog.trace("fatal error in downloading by job (%d)", segment_.index);
        return false;
    }

    // A body without a length of its own may end with its connection. Only the size from the HEAD shows a
    // cut.
    streamEnded = result == ReadResult::End;
    if (streamEnded && segment_.offset + filled_ < shared_.plan.remoteFileSize &&
        !context.http.getResponseHeaderValue("content-length")) {
        error_ = connectionDropped();
    }
    return !error_;
}

bool DownloadJob::isBeyondLargestSize(uint64_t size) const {
    const uint64_t largest = shared_.session.preferences.requested.largestSize;
    return largest != 0 && size > largest;
}

bool DownloadJob::failAsTooLarge() {
    const EnginePreferences& preferences = shared_.session.preferences;
    const std::string text = "The reply for '" + platform::printableAddress(preferences.serverURL) +
                             "' is longer than " + std::to_string(preferences.requested.largestSize) +
                             " bytes";
    kLog.error("%s", text);
    error_ = {DownloadErrorType::ERROR_TOO_LARGE, 0, text};
    return false;
}

bool DownloadJob::takeBuffer(const JobContext& context) {
    if (holdsBuffer()) return true;
    segment_.buffer = shared_.segments.allocateBuffer(context.interrupt);
    if (!holdsBuffer()) return false;
    if (!shared_.output.file().read(segment_.offset, {segment_.buffer.get(), filled_})) {
        filled_ = flushed_ = 0;
    }
    return true;
}

ReadResult DownloadJob::read(const JobContext& context) {
    size_t count = 0;
    const ReadResult result =
        context.http.readData({segment_.buffer.get() + filled_, segment_.size - filled_}, count);
    if (count > 0) shared_.activity[context.threadIndex].markThreadActivity();
    shared_.bytesReceived += count;
    filled_ += static_cast<uint32_t>(count);
    return result;
}

bool DownloadJob::validateSegment() {
    const DLESegmentData data{segment_.index, segment_.bytes()};
    if (shared_.intercepts.notifyIntercepts(InterceptType::INTERCEPT_SEGMENT_CHECK, data)) return true;
    kLog.error("download job: failed to validate the segment (%d)", segment_.index);
    error_ = segmentRejected(segment_);
    return false;
}

void DownloadJob::flush(const JobContext& context, Ends ends) {
    shared_.jobs.writes.enqueueJob(
        std::make_unique<FileSerializerJob>(shared_, segment_, flushed_, filled_, ends));
    shared_.addDownloadedBytes(context.threadIndex, filled_ - flushed_);
    flushed_ = filled_;
}

// Lets go of the buffer, which queued writes may still be reading.
void DownloadJob::reset() {
    segment_.buffer.reset();
    filled_ = flushed_ = 0;
}

}  // namespace dav
