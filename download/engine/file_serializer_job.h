#pragma once

#include <cstdint>

#include "download/engine/download_global_data.h"

namespace dav {

// Writes the bytes `from` up to `to` of a segment to the output file, and then counts them in the resume
// file.
class FileSerializerJob final : public BaseJob {
public:
    // What these bytes are the last of. File is for a single stream, whose length is known only at its end.
    enum class Ends { Nothing, Segment, File };

    FileSerializerJob(DownloadGlobalData& shared, Segment segment, uint32_t from, uint32_t to, Ends ends)
        : shared_(shared), segment_(std::move(segment)), from_(from), to_(to), ends_(ends) {}

    JobOutcome execute(const JobContext& context) override;
    bool holdsBuffer() const override { return true; }

private:
    JobOutcome finishSegment();

    DownloadGlobalData& shared_;
    const Segment segment_;
    const uint32_t from_;
    const uint32_t to_;
    const Ends ends_;
};

}  // namespace dav
