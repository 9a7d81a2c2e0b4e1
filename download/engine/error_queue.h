#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "download/engine/download_error.h"

namespace dav {

// A download's failures: those that wait for the monitor, the policy that judges them, and the error record
// that the caller sees. Any thread may call.
class ErrorQueue {
public:
    struct Verdict {
        DownloadErrorType type;
        DLEErrorStruct error;
    };

    explicit ErrorQueue(DLETimings::Duration retryTimeLimit = DLETimings{}.retryTimeLimit)
        : state_(retryTimeLimit) {}

    void pushError(const DownloadErrorInfo& info);
    void eraseErrors(DownloadErrorType type);

    // Judges and drops the waiting failures of the lowest type. The verdict is that of the first that pauses
    // or ends the download, or else of the last.
    std::optional<Verdict> processNextError();

    // Forgets the waiting failures and the repetitions of every type.
    void reset();
    void resetIntermittentErrorCounters();
    void restartRetryClocks();

    DLEErrorStruct record() const;
    void setRecord(DLEErrorStruct error);

    // Judges a failure of the caller's own request, straight into the record.
    void recordFailure(const DownloadErrorInfo& info);

private:
    mutable std::mutex mutex_;
    std::map<DownloadErrorType, std::vector<DownloadErrorInfo>> waiting_;
    DownloadErrorState state_;
    DLEErrorStruct record_;
};

}  // namespace dav
