#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>

#include "download/pdm/pdm_types.h"

namespace kelvo::PackageDownloadManager {

// The progress and error records as the client sees them. They have a lock of their own, so that a reader
// never waits for a step of the workflow.
class PublishedRecords {
public:
    PDMSnapshot snapshot() const {
        const std::lock_guard lock(mutex_);
        return records_;
    }

    PDMWorkflowStatus status() const { return snapshot().progress.workflowStatus; }

    PDMSnapshot waitForChange(const PDMProgressStruct& seen, std::chrono::milliseconds timeout,
                              std::stop_token stop) const {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::move(stop), timeout, [&] { return records_.progress != seen; });
        return records_;
    }

    void setPercent(int percent) {
        publish([&] { records_.progress.percent = percent; });
    }

    void setAssetSize(uint64_t size) {
        publish([&] { records_.progress.assetSize = size; });
    }

    void setStatus(PDMWorkflowStatus status) {
        publish([&] { records_.progress.workflowStatus = status; });
    }

    // No reader sees the one without the other.
    void setStatus(PDMWorkflowStatus status, PDMErrorStruct error) {
        publish([&] {
            records_.progress.workflowStatus = status;
            records_.error = std::move(error);
        });
    }

private:
    void publish(auto change) {
        const std::lock_guard lock(mutex_);
        change();
        changed_.notify_all();
    }

    mutable std::mutex mutex_;
    mutable std::condition_variable_any changed_;
    PDMSnapshot records_;
};

}  // namespace kelvo::PackageDownloadManager
