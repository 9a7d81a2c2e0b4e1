#include "download/engine/file_serializer_job.h"

#include "download/engine/download_job.h"
#include "download/engine/engine_log.h"

namespace dav {

JobOutcome FileSerializerJob::execute(const JobContext&) {
    const FileHandler& file = shared_.output.file();
    int code = 0;
    if (!file.write(segment_.offset + from_, segment_.bytes().substr(from_, to_ - from_), code) ||
        (ends_ == Ends::File && !file.truncate(segment_.offset + to_, code))) {
        kLog.error("the fileS job (%d) failed to execute ", segment_.index);
        // No later write may pass this one, or a counter would cover a hole.
        return {
            JobOutcome::Next::PutBackAndPause,
            DownloadErrorInfo{.errorType = DownloadErrorType::ERROR_FILE_SYSTEM,
                              .errorCode = code,
                              .message = "Failed to write the segment in the file which is to be downloaded",
                              .path = file.path(),
                              .systemError = lastFileSystemError()}};
    }
    if (ends_ != Ends::Nothing) return finishSegment();
    shared_.output.setSegmentProgress(segment_, to_);
    return {};
}

JobOutcome FileSerializerJob::finishSegment() {
    const DLESegmentData data{segment_.index, segment_.bytes()};
    if (segment_.size > 0 &&
        !shared_.intercepts.notifyIntercepts(InterceptType::INTERCEPT_SEGMENT_WRITTEN, data)) {
        kLog.error("failed to validate the segment (%d)", segment_.index);
        shared_.output.setSegmentProgress(segment_, 0);
        const Segment again{segment_.index, segment_.offset, segment_.size};
        shared_.jobs.downloads.enqueueJobAtFront(std::make_unique<DownloadJob>(shared_, again));
        return {JobOutcome::Next::Discard, segmentRejected(segment_)};
    }

    shared_.output.setSegmentProgress(segment_, segment_.size);
    if (shared_.plan.singleStream) {
        shared_.bytesWritten = segment_.offset + segment_.size;
    } else {
        shared_.bytesWritten += segment_.size;
    }
    shared_.finishPendingSegment();
    return {};
}

}  // namespace dav
