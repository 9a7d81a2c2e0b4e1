#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "util/zip/archive_entry.h"

struct libdeflate_decompressor;

// Reads entries' data out of an archive by position, inflating what was deflated and checking the CRC on the
// way, so that several readers may share one descriptor. An entry that fits the reader's buffers is read and
// inflated in one piece; a larger one streams. No entry yields more than its size. One reader serves one
// thread and keeps its buffers from entry to entry.
class EntryReader {
public:
    // How a read ended.
    enum class End {
        Complete,
        Damaged,   // the data is not what the entry says it is, or is encrypted
        Declined,  // the consumer answered false
        Faulted,   // the archive could not be read; errno says why
    };

    // Takes the data in pieces; false stops the read. A piece is valid only during the call.
    using Consumer = std::function<bool(std::string_view piece)>;

    EntryReader();
    ~EntryReader();
    EntryReader(const EntryReader&) = delete;
    EntryReader& operator=(const EntryReader&) = delete;

    // The data of `entry`, which begins at `offset` (ArchiveEntry::contentOffset) in `archive`.
    End read(int archive, const ArchiveEntry& entry, uint64_t offset, const Consumer& consume);

private:
    End readWhole(int archive, const ArchiveEntry& entry, uint64_t offset, const Consumer& consume);
    End stream(int archive, const ArchiveEntry& entry, uint64_t offset, const Consumer& consume);

    struct FreeDecompressor {
        void operator()(libdeflate_decompressor* decompressor) const;
    };

    // Made at the first read.
    std::unique_ptr<libdeflate_decompressor, FreeDecompressor> decompressor_;
    std::unique_ptr<char[]> packed_;
    std::unique_ptr<char[]> plain_;
};
