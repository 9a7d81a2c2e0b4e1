#include "download/engine/error_queue.h"

namespace dav {

void ErrorQueue::pushError(const DownloadErrorInfo& info) {
    const std::lock_guard lock(mutex_);
    waiting_[info.errorType].push_back(info);
}

void ErrorQueue::eraseErrors(DownloadErrorType type) {
    const std::lock_guard lock(mutex_);
    waiting_.erase(type);
}

std::optional<ErrorQueue::Verdict> ErrorQueue::processNextError() {
    const std::lock_guard lock(mutex_);
    if (waiting_.empty()) return std::nullopt;

    const auto lowest = waiting_.extract(waiting_.begin());
    DLEErrorStruct error;
    for (const DownloadErrorInfo& info : lowest.mapped()) {
        error = state_.handleError(info);
        if (error.action == ErrorAction::ACTION_PAUSE || error.action == ErrorAction::ACTION_FATAL) break;
    }
    return Verdict{lowest.key(), std::move(error)};
}

void ErrorQueue::reset() {
    const std::lock_guard lock(mutex_);
    waiting_.clear();
    state_.resetErrorCounters();
}

void ErrorQueue::restartRetryClocks() {
    const std::lock_guard lock(mutex_);
    state_.restartClocks();
}

void ErrorQueue::resetIntermittentErrorCounters() {
    const std::lock_guard lock(mutex_);
    state_.resetIntermittentErrorCounters();
}

DLEErrorStruct ErrorQueue::record() const {
    const std::lock_guard lock(mutex_);
    return record_;
}

void ErrorQueue::setRecord(DLEErrorStruct error) {
    const std::lock_guard lock(mutex_);
    record_ = std::move(error);
}

void ErrorQueue::recordFailure(const DownloadErrorInfo& info) {
    const std::lock_guard lock(mutex_);
    record_ = state_.handleError(info);
}

}  // namespace dav
