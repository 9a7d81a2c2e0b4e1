#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

#include "download/engine/segment.h"

namespace dav {

// What is fetched and how. Settled by the start; later preferences do not change it.
struct DownloadPlan {
    std::string serverURL;
    uint64_t remoteFileSize = 0;  // 0 if the server was not asked
    uint64_t startAddress = 0;
    uint64_t bytesToDownload = 0;
    uint32_t segmentSize = 0;
    bool singleStream = false;
    bool singleStreamByRequest = false;
    bool keepsResumeFile = false;

    uint64_t segmentCount() const {
        return bytesToDownload / segmentSize + (bytesToDownload % segmentSize != 0);
    }

    Segment segment(uint32_t index) const {
        const uint64_t offset = uint64_t{index} * segmentSize;
        return {index, offset,
                static_cast<uint32_t>(std::min<uint64_t>(segmentSize, bytesToDownload - offset))};
    }
};

}  // namespace dav
