#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// One entry as the archive's directory records it. Offsets are positions in the file, and so count the
// bytes, such as a script, that may come before the archive. Sizes and an offset that the record leaves to
// its Zip64 field are taken from there.
struct ArchiveEntry {
    static constexpr uint16_t kEncrypted = 1;
    static constexpr uint16_t kHasDescriptor = 8;
    static constexpr uint16_t kUtf8Name = 0x800;

    // The length of the record whose fixed part `record` begins with; 0 unless that is one.
    static size_t recordLength(std::string_view record);

    // From a whole record that begins at `recordOffset`, in an archive after `prefix` bytes.
    static std::optional<ArchiveEntry> fromRecord(std::string_view record, uint64_t recordOffset,
                                                  uint64_t prefix);

    // Where the data begins. Nothing unless the entry's local header is one, gives the name of the record,
    // and leaves room for the data before `end`, and unless the descriptor that may follow the data repeats
    // the record's CRC; nor for data neither stored nor deflated.
    std::optional<uint64_t> contentOffset(int archive) const;

    bool isEncrypted() const { return (flags & kEncrypted) != 0; }

    std::string name;  // as stored
    std::string comment;
    uint64_t recordOffset = 0;
    uint64_t headerOffset = 0;
    uint64_t end = 0;  // where the next entry's header, or the directory, begins
    uint64_t size = 0;
    uint64_t compressedSize = 0;
    uint32_t crc = 0;
    uint32_t dosDate = 0;  // the time in the lower half
    uint32_t externalAttributes = 0;
    uint16_t versionMadeBy = 0;
    uint16_t versionNeeded = 0;
    uint16_t flags = 0;
    uint16_t method = 0;
    uint16_t internalAttributes = 0;

    // minizip 1.1 overlooks the Zip64 field where `long` has 64 bits, so it can list such an entry but not
    // read it.
    bool hasZip64Values = false;

private:
    bool hasConsistentDescriptor(int archive, uint64_t contentOffset) const;
};
