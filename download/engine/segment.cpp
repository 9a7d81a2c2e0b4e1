#include "download/engine/segment.h"

#include <new>

#include "download/engine/engine_log.h"

namespace dav {

void SegmentPool::initPool(uint32_t bufferSize, size_t limit) {
    const std::lock_guard lock(mutex_);
    bufferSize_ = bufferSize;
    unallocated_ = limit;
    idle_.clear();
    idle_.reserve(limit);
}

std::shared_ptr<char[]> SegmentPool::allocateBuffer(const std::stop_token& stop) {
    std::unique_lock lock(mutex_);
    if (!returned_.wait(lock, stop, [&] { return !idle_.empty() || unallocated_ > 0; })) return nullptr;

    std::unique_ptr<char[]> buffer;
    if (idle_.empty()) {
        buffer.reset(new (std::nothrow) char[bufferSize_]);
        if (!buffer) {
            kLog.error("failed to allocate memory for segment buffer of size - %d", bufferSize_);
            throw std::bad_alloc();
        }
        --unallocated_;
    } else {
        buffer = std::move(idle_.back());
        idle_.pop_back();
    }
    lock.unlock();
    return {buffer.release(), [this](char* returned) { takeBack(std::unique_ptr<char[]>(returned)); }};
}

void SegmentPool::takeBack(std::unique_ptr<char[]> buffer) {
    const std::lock_guard lock(mutex_);
    idle_.push_back(std::move(buffer));
    returned_.notify_one();
}

}  // namespace dav
