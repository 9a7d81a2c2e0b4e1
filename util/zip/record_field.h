#pragma once

#include <cstddef>
#include <cstdint>
#include <ranges>
#include <string>
#include <string_view>

#include "platform/io.h"

// A little-endian number at a fixed place within one of an archive's records.
struct RecordField {
    size_t offset;
    size_t size;

    // 0 where the record is too short to hold it.
    uint64_t in(std::string_view record) const {
        uint64_t value = 0;
        if (record.size() < offset + size) return value;
        for (const unsigned char byte : record.substr(offset, size) | std::views::reverse) {
            value = value << 8 | byte;
        }
        return value;
    }
};

inline std::string littleEndian(uint64_t value, size_t size) {
    std::string bytes;
    for (size_t i = 0; i < size; ++i, value >>= 8) {
        bytes += static_cast<char>(value & 0xFF);
    }
    return bytes;
}

// Empty unless all of it could be read.
inline std::string bytesAt(int archive, uint64_t offset, size_t count) {
    std::string bytes(count, '\0');
    if (platform::readUpToAt(archive, bytes, static_cast<off_t>(offset)) != count) bytes.clear();
    return bytes;
}
