#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string_view>
#include <vector>

namespace dav {

// A piece of the download that is fetched, checked and counted as one.
struct Segment {
    uint32_t index = 0;
    uint64_t offset = 0;  // in the output file
    uint32_t size = 0;

    // Shared by the download job, which only appends, and the write jobs of the bytes that it has handed
    // over.
    std::shared_ptr<char[]> buffer = {};

    std::string_view bytes() const { return {buffer.get(), size}; }
};

// Lends a limited number of segment buffers, which bounds a download's memory however slow the disk is. It
// must outlive them.
class SegmentPool {
public:
    // Only while no buffer is lent.
    void initPool(uint32_t bufferSize, size_t limit);
    void clear() { initPool(0, 0); }

    // Waits while all buffers are lent. Null when `stop` ends the wait.
    std::shared_ptr<char[]> allocateBuffer(const std::stop_token& stop);

private:
    void takeBack(std::unique_ptr<char[]> buffer);

    std::mutex mutex_;
    std::condition_variable_any returned_;
    uint32_t bufferSize_ = 0;
    size_t unallocated_ = 0;
    std::vector<std::unique_ptr<char[]>> idle_;
};

}  // namespace dav
