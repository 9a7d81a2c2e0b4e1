/*
 * Carries jobs from submit through jobs_ to worker threads, and their reports back through events_
 * to takeEvents, with both queues under lock_. submit and takeEvents belong to one thread, since
 * they change outstanding_ without relying on the lock. A job runs with the lock released, so
 * others can report and be handed in meanwhile.
 */
#include "util/zip/write_pool.h"

#include <utility>

WritePool::WritePool(size_t workers) : mostWorkers_(std::max<size_t>(workers, 1)) {}

WritePool::~WritePool() {
    stopped_ = true;
    std::vector<std::jthread> workers;
    {
        const std::lock_guard hold(lock_);
        closing_ = true;
        jobs_.clear();
        workers.swap(workers_);
    }
    jobsWaiting_.notify_all();
    // The threads are joined here, before the state that they use goes.
    workers.clear();
}

WritePool::Id WritePool::submit(Work work) {
    const Id id = nextId_++;
    ++outstanding_;
    {
        const std::lock_guard hold(lock_);
        jobs_.emplace_back(id, std::move(work));
        // Idle workers are weighed against the queue: with one idle and two jobs queued, 1 < 2
        // starts another.
        if (idle_ < jobs_.size() && workers_.size() < mostWorkers_)
            workers_.emplace_back([this] { this->work(); });
    }
    jobsWaiting_.notify_one();
    return id;
}

void WritePool::takeEvents(std::vector<Event>& events, bool wait) {
    std::unique_lock hold(lock_);
    // An outstanding job still owes at least its Finished event, so there is something to wait
    // for.
    if (wait && outstanding_ > 0) eventsWaiting_.wait(hold, [&] { return !events_.empty(); });
    for (const Event& event : events_) {
        if (event.kind == Kind::Finished) --outstanding_;
        events.push_back(event);
    }
    events_.clear();
}

void WritePool::work() {
    EntryReader reader;
    std::unique_lock hold(lock_);
    for (;;) {
        ++idle_;
        jobsWaiting_.wait(hold, [&] { return closing_ || !jobs_.empty(); });
        --idle_;
        if (jobs_.empty()) return;
        auto [id, work] = std::move(jobs_.front());
        jobs_.pop_front();
        hold.unlock();

        const Report report = [&, id = id](Kind kind, uint64_t bytes) {
            post({.job = id, .kind = kind, .bytes = bytes});
            return !stopped_;
        };
        // A job skipped after a stop still sends Finished below, or outstanding_ would not return
        // to 0.
        const bool ok = !stopped_ && work(reader, report);
        if (!ok) stopped_ = true;

        hold.lock();
        events_.push_back({.job = id, .kind = Kind::Finished, .ok = ok});
        eventsWaiting_.notify_one();
    }
}

void WritePool::post(const Event& event) {
    {
        const std::lock_guard hold(lock_);
        events_.push_back(event);
    }
    eventsWaiting_.notify_one();
}
