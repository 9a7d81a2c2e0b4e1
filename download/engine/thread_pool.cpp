#include "download/engine/thread_pool.h"

#include <algorithm>
#include <system_error>

#include "download/engine/engine_log.h"

namespace dav {

void ThreadPool::createThreads(DownloadGlobalData& shared, uint32_t count) try {
    clear();
    for (uint32_t index = 0; index < count; ++index) {
        threads_.emplace_back(shared, shared.jobs.downloads, index);
    }
} catch (const std::system_error&) {
    kLog.error("Failed to create a new worker thead .");
    throw;
}

void ThreadPool::clear() {
    std::ranges::for_each(threads_, &WorkerThread::stop);
    threads_.clear();
    activeCount_ = 0;
}

void ThreadPool::activateAllThreads() {
    activeCount_ = getThreadCount();
    resumeActiveThreads();
    kLog.info("thread count is %d and active thread count is %d", getThreadCount(), activeCount_);
}

void ThreadPool::activateNextThread() {
    kLog.trace("inside activate next thread api");
    if (activeCount_ == getThreadCount()) return;
    kLog.trace("activating a thread - %d", activeCount_);
    threads_[activeCount_++].resume();
}

void ThreadPool::deactivateLastThread() {
    if (activeCount_ == 0) return;
    threads_[--activeCount_].pause();
    kLog.trace("deactivating a thread - %d", activeCount_);
}

void ThreadPool::resumeActiveThreads() {
    std::ranges::for_each_n(threads_.begin(), activeCount_, &WorkerThread::resume);
}

void ThreadPool::pauseAllThreads() {
    std::ranges::for_each(threads_, &WorkerThread::pause);
    std::ranges::for_each(threads_, &WorkerThread::waitUntilPaused);
}

}  // namespace dav
