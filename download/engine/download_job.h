#pragma once

#include <cstdint>
#include <optional>

#include "download/engine/download_global_data.h"
#include "download/engine/file_serializer_job.h"

namespace dav {

// The failure that a handler's objection to a segment becomes.
DownloadErrorInfo segmentRejected(const Segment& segment);

// Fetches one segment, or as a single stream the whole file, and hands the bytes to the writer.
class DownloadJob final : public BaseJob {
public:
    // The segment's first `bytesOnDisk` bytes are read back instead of fetched.
    DownloadJob(DownloadGlobalData& shared, Segment segment, uint32_t bytesOnDisk = 0)
        : shared_(shared), segment_(std::move(segment)), filled_(bytesOnDisk), flushed_(bytesOnDisk) {}

    JobOutcome execute(const JobContext& context) override;
    bool holdsBuffer() const override { return segment_.buffer != nullptr; }

private:
    // These answer false when they were interrupted, or failed with `error_`.
    bool downloadAllPendingBytesForOneSegment(const JobContext& context);
    bool receiveRange(const JobContext& context);
    bool singleStreamDownload(const JobContext& context);
    bool receiveStreamSegment(const JobContext& context, bool& streamEnded);
    bool isBeyondLargestSize(uint64_t size) const;
    bool failAsTooLarge();
    bool takeBuffer(const JobContext& context);
    bool validateSegment();

    HttpDownloader::ReadResult read(const JobContext& context);
    void flush(const JobContext& context, FileSerializerJob::Ends ends);
    JobOutcome afterFailure();
    void reset();

    DownloadGlobalData& shared_;
    Segment segment_;
    uint32_t filled_;   // bytes of the segment that have arrived
    uint32_t flushed_;  // bytes of those that the writer has been given
    Clock::time_point nextAttempt_;
    std::optional<DownloadErrorInfo> error_;
};

}  // namespace dav
