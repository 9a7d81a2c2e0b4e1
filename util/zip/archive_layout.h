#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "util/zip/archive_entry.h"

// Where the parts of an archive lie, from its end records and its directory, checked against each other, so
// that every reader of the archive comes to the same entries and no two entries share their bytes.
//
// The end records must be whole, and Zip64 ones exactly as long as they say. The directory may begin after
// bytes that precede the archive, such as a script, whether or not its offset counts them, and may be longer
// than its size says; it must hold the number of entries that the end records give, and not one more.
struct ArchiveLayout {
    // Nothing for an archive that breaks these rules.
    static std::optional<ArchiveLayout> read(int archive);

    // The entry whose record begins at `recordOffset`; null if none does.
    const ArchiveEntry* entryAt(uint64_t recordOffset) const;

    // Zip64 end records and an end record, without a comment, for the directory as found. They follow it in
    // what minizip reads, in place of the archive's own, so that its search for them meets these and no
    // others.
    std::string endRecords() const;

    uint64_t prefix = 0;  // the bytes before the archive, which its offsets may leave out
    uint64_t directoryOffset = 0;
    uint64_t directoryEnd = 0;
    std::vector<ArchiveEntry> entries;  // in the directory's order
};
