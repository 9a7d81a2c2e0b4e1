/*
 * Opens the input as a resume file and, if it is valid, reads headers and segments, then requires
 * that progress written for segment 1 reads back unchanged.
 */
#include "download/engine/kemd_file_manager.h"
#include "fuzzer.h"

void fuzz::run(std::string_view input) {
    dav::KEMDFileManager file;
    require(file.initialize(fileWith(input, "download.kemd")));
    if (!file.isValidKEMDFile()) return;

    for (const uint64_t lastSegment : {0U, 2U}) {
        file.readHeaders(lastSegment);
    }
    for (const uint32_t segment : {0U, 1U, 2U, UINT32_MAX}) {
        file.readSegmentProgress(segment);
    }
    require(file.writeSegmentProgress(1, 4096) && file.readSegmentProgress(1) == 4096);
}
