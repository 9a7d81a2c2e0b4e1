#pragma once

#include <cstdint>
#include <string>

// A failure leaves its reason in errno.
namespace platform {

// Gives an open file that length and, where the file system can, the room for it.
[[nodiscard]] bool setLengthAndReserve(int fd, uint64_t length);

// In bytes. A limit of 0 is no limit.
struct Quota {
    bool enabled = false;
    uint64_t softLimit = 0;
    uint64_t hardLimit = 0;
    uint64_t used = 0;
};

// The effective user's quota on the volume that holds an existing path.
[[nodiscard]] bool readUserQuota(const std::string& path, Quota& quota);

}  // namespace platform
