/*
 * Builds the validation XML for a file from the MD5 digest of each segment.
 */
#include "tests/support/validation_data.h"

#include <filesystem>
#include <sstream>

#include "tests/support/processes.h"

namespace test {

std::string validationDataOf(const std::string& path, size_t segmentSize) {
    // split pipes each segment in turn into its own md5sum, which prints the digest and "-" for
    // standard input; hence the loop reads words in pairs. split runs the filter through $SHELL,
    // so that is fixed to /bin/sh.
    std::istringstream sums(shell("SHELL=/bin/sh split --filter=md5sum --bytes=" +
                                  std::to_string(segmentSize) + " " + shellWord(path)));
    std::ostringstream segments;
    size_t count = 0;
    for (std::string digest, name; sums >> digest >> name;) {
        segments << "    <segment segmentNumber=\"" << ++count << "\">" << digest << "</segment>\n";
    }

    // The last segment holds what the full ones before it leave: 150,000 bytes in segments of
    // 65,536 make 3, the last of 18,928. An exact multiple gives a full last segment.
    std::ostringstream xml;
    xml << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<validationInfo>\n"
        << "  <segmentSize>" << segmentSize << "</segmentSize>\n"
        << "  <version>1.0</version>\n"
        << "  <algorithm>TYPE1</algorithm>\n"
        << "  <segmentCount>" << count << "</segmentCount>\n"
        << "  <lastSegmentSize>" << std::filesystem::file_size(path) - (count - 1) * segmentSize
        << "</lastSegmentSize>\n"
        << "  <segments>\n"
        << segments.str() << "  </segments>\n"
        << "</validationInfo>\n";
    return xml.str();
}

}  // namespace test
