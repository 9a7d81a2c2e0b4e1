#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>

#include "download/engine/dle_types.h"

namespace dav {

enum class DownloadErrorType : int {
    ERROR_NONE = 0,
    ERROR_FILE_SYSTEM = 1,
    ERROR_ACCESS_DENIED = 2,
    ERROR_DISK_FULL = 3,
    ERROR_INTERNAL = 4,
    ERROR_HTTP_FATAL = 5,
    ERROR_HTTP_NOT_FOUND = 6,
    ERROR_HTTP_SERVER_UNREACHABLE = 7,
    ERROR_HTTP_CONNECTION_ERR = 8,
    http_timeout_error = 9,
    ERROR_HTTP_AUTHENTICATION = 10,
    ERROR_HTTP_PROXY_AUTHENTICATION = 11,
    ERROR_HTTP_INTERMITTENT = 12,
    http_backoff_error = 13,
    ERROR_HTTP_PARSE_FAILURE = 14,
    ERROR_HTTP_REDIRECTION_LOOP = 15,
    ERROR_DEAD_CONNECTIONS = 16,
    ERROR_HTTP_UNKNOWN = 17,
    ERROR_SEGMENT_VALIDATION_FAILURE = 18,
    ERROR_NOT_INITIALIZED = 19,
    ERROR_INVALID_ADDRESS = 20,  // one that the engine does not fetch, also as the target of a redirect
    ERROR_TOO_LARGE = 21,        // a body longer than the download's largest size
    ERROR_WRONG_RANGE = 22,      // a part of the file other than the one asked for
    ERROR_TOO_SLOW = 23,         // a download that its time bound has ended
};

// The extended codes of ERROR_FILE_SYSTEM, besides errno values.
namespace file_error {
inline constexpr int kAccessDenied = 13;
inline constexpr int kNoPermission = 513;
inline constexpr int kInvalidPath = 514;
inline constexpr int kDiskFull = 10020;
inline constexpr int kOther = 10030;
}  // namespace file_error

// A failure as whoever met it describes it.
struct DownloadErrorInfo {
    DownloadErrorType errorType = DownloadErrorType::ERROR_NONE;
    int errorCode = 0;  // becomes the extended code
    std::string message = {};
    uint32_t retryAfterSeconds = 0;  // http_backoff_error
    uint32_t segmentNumber = 0;      // ERROR_SEGMENT_VALIDATION_FAILURE
    std::string path = {};           // ERROR_FILE_SYSTEM: the file, and the errno behind the code
    int systemError = 0;
};

// The retry policy: turns failures into the errors that the caller sees, each with the action to take, and
// counts repetitions against their limits. Its owner serialises the calls.
class DownloadErrorState {
public:
    // Repetitions end at their count, or once they have gone on for `timeLimit` since the first of them.
    explicit DownloadErrorState(DLETimings::Duration timeLimit = DLETimings{}.retryTimeLimit)
        : timeLimit_(timeLimit) {}

    DLEErrorStruct handleError(const DownloadErrorInfo& info);

    // Forgets the repetitions of every type, but not those of single segments.
    void resetErrorCounters() { typeCounts_.clear(); }

    // Forgets the repetitions of the types that pass by themselves.
    void resetIntermittentErrorCounters();

    // After data: the repetitions that follow are timed from here.
    void restartClocks();

    // Whether a job that meets this type is given up at once.
    static bool isFatalErrorType(DownloadErrorType type);

    // `error` is the errno behind `code`, or 0 where there is none.
    static DLEErrorStruct fileSystemError(int code, const std::string& path, int error);

private:
    struct Repetitions {
        int count = 0;
        std::chrono::steady_clock::time_point first;
    };

    DLETimings::Duration timeLimit_;
    std::map<DownloadErrorType, Repetitions> typeCounts_;
    std::map<uint32_t, Repetitions> segmentCounts_;
};

}  // namespace dav
