#pragma once

#include <cstddef>
#include <string>

namespace test {

// The smallest segment size that the download engine works with; its largest is 4 MiB.
inline constexpr size_t kSmallestSegment = 64 * 1024;

// The text of validation.xml for the file at `path`, which must not be empty. The digests come from `split`
// and `md5sum`, which start a process for each segment: give a large file large segments.
std::string validationDataOf(const std::string& path, size_t segmentSize = kSmallestSegment);

}  // namespace test
