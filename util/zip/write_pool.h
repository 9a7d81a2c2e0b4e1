#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "util/zip/entry_reader.h"

// The threads that write an extraction's files while the extracting thread goes on with the entries after
// them. A job runs on whichever worker is free, with that worker's own reader. What a job reports comes back
// to the extracting thread as events, in the order each job sent them, so that the extraction's callback is
// only ever called there. Once a job fails, or the pool is stopped, the jobs not yet begun are not done.
class WritePool {
public:
    using Id = uint64_t;

    enum class Kind {
        Written,   // `bytes` more of the file are written
        Closed,    // the file is closed, its data complete or not
        Finished,  // the job is over: `ok` says whether it did its work; nothing of it follows
    };

    struct Event {
        Id job = 0;
        Kind kind = Kind::Finished;
        uint64_t bytes = 0;
        bool ok = true;
    };

    // For a job to report as it goes; Finished is the pool's. False once the pool is stopping.
    using Report = std::function<bool(Kind kind, uint64_t bytes)>;

    // True when the job did its work.
    using Work = std::function<bool(EntryReader& reader, const Report& report)>;

    // Starts a worker for each job handed in, up to `workers`, as long as none is idle.
    explicit WritePool(size_t workers);

    // Abandons the jobs not yet begun and waits for those under way.
    ~WritePool();

    WritePool(const WritePool&) = delete;
    WritePool& operator=(const WritePool&) = delete;

    Id submit(Work work);

    // The jobs whose Finished event has not been taken: what the extracting thread may still wait for.
    size_t outstanding() const { return outstanding_; }

    // Appends the events that have come in to `events`, first waiting for one while a job is outstanding
    // when `wait` is true.
    void takeEvents(std::vector<Event>& events, bool wait);

    // The jobs not yet begun will not be done, and those under way may see it and end early.
    void stop() { stopped_ = true; }
    bool isStopped() const { return stopped_; }

private:
    void work();
    void post(const Event& event);

    const size_t mostWorkers_;
    std::atomic<bool> stopped_{false};

    // Only the extracting thread touches these.
    Id nextId_ = 0;
    size_t outstanding_ = 0;

    std::mutex lock_;  // guards all below
    std::condition_variable jobsWaiting_;
    std::condition_variable eventsWaiting_;
    std::deque<std::pair<Id, Work>> jobs_;
    std::vector<Event> events_;
    size_t idle_ = 0;
    bool closing_ = false;
    std::vector<std::jthread> workers_;
};
