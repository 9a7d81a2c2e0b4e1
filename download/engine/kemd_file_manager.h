#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "download/engine/file_access.h"

namespace dav {

using ResumeHeaders = std::map<std::string, std::string>;

// The resume file, the only record of a download's progress between runs:
//
//     "Kelvo_Download_001"
//     per segment, the number of its bytes on disk: 20 characters and a line feed, or zeros if never written
//     "<headers>", then "@START@" KEY "{|}" VALUE "@END@" for each fact that must not change, "</headers>"
class KEMDFileManager {
public:
    // Opens an existing file.
    bool initialize(const std::string& path);
    // Makes a new, empty one.
    bool create(const std::string& path);
    void close() { file_ = {}; }
    bool isOpen() const { return file_.isOpen(); }

    bool writeKEMDMetaInfoString();
    bool isValidKEMDFile() const;

    // The block stands behind the counters of the segments 0 to `lastSegment`. One that is longer than any
    // this engine writes is not read.
    bool writeHeaders(const ResumeHeaders& headers, uint64_t lastSegment);
    std::optional<ResumeHeaders> readHeaders(uint64_t lastSegment) const;

    bool writeSegmentProgress(uint32_t segment, uint32_t count);

    // 0 for a counter that cannot be read.
    uint64_t readSegmentProgress(uint32_t segment) const;

    static std::optional<ResumeHeaders> parseHeaderBlock(std::string_view text);

private:
    bool write(uint64_t offset, std::string_view bytes);

    FileHandler file_;
};

}  // namespace dav
