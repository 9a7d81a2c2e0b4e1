#include "download/engine/job_queue.h"

#include <algorithm>

namespace dav {

void JobQueue::enqueueJob(std::unique_ptr<BaseJob> job) {
    const std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    filled_.notify_all();
}

void JobQueue::enqueueJobAtFront(std::unique_ptr<BaseJob> job) {
    const std::lock_guard lock(mutex_);
    const auto place =
        job->holdsBuffer() ? jobs_.begin() : std::ranges::find_if_not(jobs_, &BaseJob::holdsBuffer);
    jobs_.insert(place, std::move(job));
    filled_.notify_all();
}

std::unique_ptr<BaseJob> JobQueue::popNextJob(const std::stop_token& stop) {
    std::unique_lock lock(mutex_);
    filled_.wait(lock, stop, [&] { return !jobs_.empty(); });
    if (stop.stop_requested()) return nullptr;
    std::unique_ptr<BaseJob> job = std::move(jobs_.front());
    jobs_.pop_front();
    return job;
}

uint32_t JobQueue::getJobCount() const {
    const std::lock_guard lock(mutex_);
    return static_cast<uint32_t>(jobs_.size());
}

void JobQueue::clear() {
    const std::lock_guard lock(mutex_);
    jobs_.clear();
}

}  // namespace dav
