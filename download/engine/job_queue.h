#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

#include "download/engine/dle_intercept.h"
#include "download/engine/download_error.h"

namespace dav {

class HttpDownloader;

// What a thread lends to the job that it runs.
struct JobContext {
    uint32_t threadIndex;
    const std::atomic<DLEThreadState>& threadState;
    std::stop_token interrupt;  // the thread is to pause or stop, or the job's connection is dead
    HttpDownloader& http;
};

struct JobOutcome {
    enum class Next { Discard, PutBack, PutBackAndPause };

    Next next = Next::Discard;

    // The thread reports it last, so that the monitor never acts before the job and the thread have settled.
    std::optional<DownloadErrorInfo> error = {};
};

class BaseJob {
public:
    virtual ~BaseJob() = default;

    virtual JobOutcome execute(const JobContext& context) = 0;
    virtual bool holdsBuffer() const = 0;
};

class JobQueue {
public:
    void enqueueJob(std::unique_ptr<BaseJob> job);

    // A job without a buffer stays behind those that have one: its thread could otherwise wait for ever for
    // the buffers that they hold.
    void enqueueJobAtFront(std::unique_ptr<BaseJob> job);

    // Waits for a job. Null when `stop` ends the wait.
    std::unique_ptr<BaseJob> popNextJob(const std::stop_token& stop);

    uint32_t getJobCount() const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::condition_variable_any filled_;
    std::deque<std::unique_ptr<BaseJob>> jobs_;
};

struct JobPoolContainer {
    JobQueue downloads;
    JobQueue writes;
};

}  // namespace dav
