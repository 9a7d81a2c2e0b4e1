#pragma once

#include <cstdint>
#include <stdexcept>
#include <string_view>

namespace platform {

// Reads the fields of a file that is held in memory, and throws std::out_of_range at its end.
struct ByteCursor {
    std::string_view file;
    size_t position = 0;

    std::string_view bytes(size_t count) {
        const std::string_view field = file.substr(position, count);
        if (field.size() != count) throw std::out_of_range("truncated file");
        position += count;
        return field;
    }

    // Big-endian.
    uint64_t number(size_t size) {
        uint64_t value = 0;
        for (const unsigned char byte : bytes(size)) {
            value = value << 8 | byte;
        }
        return value;
    }
};

}  // namespace platform
