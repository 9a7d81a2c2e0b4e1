#include "download/engine/download_error.h"

#include <algorithm>
#include <array>
#include <random>

#include "download/engine/engine_log.h"
#include "platform/io.h"

namespace dav {
namespace {

using enum DownloadErrorType;
using enum ErrorAction;
using Code = DLEErrorCode;

enum class Resumable : bool { No, Yes };

// The occurrence at which retrying ends, and what happens then.
struct Limit {
    int count = 0;
    ErrorAction action = ACTION_PAUSE;
    const char* name = "";
};

struct Rule {
    DownloadErrorType type;
    Code code;
    Resumable resumable;
    ErrorAction action;
    Limit limit = {};
};

constexpr int kIntermittentLimit = 13;

constexpr std::array kRules = {
    Rule{ERROR_NONE, Code::None, Resumable::Yes, ACTION_NONE},
    Rule{ERROR_ACCESS_DENIED, Code::AccessDenied, Resumable::Yes, ACTION_PAUSE},
    Rule{ERROR_DISK_FULL, Code::DiskFull, Resumable::Yes, ACTION_PAUSE},
    Rule{ERROR_HTTP_NOT_FOUND, Code::NotFound, Resumable::No, ACTION_FATAL},
    Rule{ERROR_HTTP_SERVER_UNREACHABLE, Code::ServerUnreachable, Resumable::Yes, ACTION_PAUSE},
    Rule{ERROR_HTTP_CONNECTION_ERR,
         Code::Connection,
         Resumable::Yes,
         ACTION_RETRY,
         {kIntermittentLimit, ACTION_PAUSE, "ERROR_HTTP_CONNECTION_ERR"}},
    Rule{http_timeout_error,
         Code::Connection,
         Resumable::Yes,
         ACTION_RETRY,
         {kIntermittentLimit, ACTION_PAUSE, "http_timeout_error"}},
    Rule{ERROR_HTTP_AUTHENTICATION, Code::Authentication, Resumable::No, ACTION_FATAL},
    Rule{ERROR_HTTP_PROXY_AUTHENTICATION, Code::ProxyAuthentication, Resumable::Yes, ACTION_PAUSE},
    Rule{ERROR_HTTP_INTERMITTENT,
         Code::Http,
         Resumable::Yes,
         ACTION_RETRY,
         {kIntermittentLimit, ACTION_PAUSE, "ERROR_HTTP_INTERMITTENT"}},
    Rule{http_backoff_error,
         Code::Http,
         Resumable::Yes,
         ACTION_WAIT_AND_RETRY,
         {3, ACTION_PAUSE, "http_backoff_error"}},
    Rule{ERROR_HTTP_PARSE_FAILURE,
         Code::Http,
         Resumable::Yes,
         ACTION_RETRY,
         {kIntermittentLimit, ACTION_PAUSE, "ERROR_HTTP_INTERMITTENT"}},
    Rule{ERROR_DEAD_CONNECTIONS, Code::Connection, Resumable::Yes, ACTION_PAUSE},
    Rule{ERROR_SEGMENT_VALIDATION_FAILURE,
         Code::SegmentValidation,
         Resumable::Yes,
         ACTION_RETRY,
         {11, ACTION_FATAL, "ERROR_SEGMENT_VALIDATION_FAILURE"}},
    Rule{ERROR_INVALID_ADDRESS, Code::InvalidInput, Resumable::No, ACTION_FATAL},
    Rule{ERROR_TOO_LARGE, Code::TooLarge, Resumable::No, ACTION_FATAL},
    Rule{ERROR_WRONG_RANGE, Code::FilePartNotSupported, Resumable::No, ACTION_FATAL},
    Rule{ERROR_TOO_SLOW, Code::Connection, Resumable::No, ACTION_FATAL},
};
constexpr Rule kAnyOtherType{ERROR_INTERNAL, Code::Http, Resumable::No, ACTION_FATAL};

constexpr std::array kIntermittentTypes = {http_timeout_error, ERROR_HTTP_PARSE_FAILURE,
                                           ERROR_HTTP_INTERMITTENT, ERROR_HTTP_CONNECTION_ERR};

const Rule& ruleFor(DownloadErrorType type) {
    const auto rule = std::ranges::find(kRules, type, &Rule::type);
    return rule == kRules.end() ? kAnyOtherType : *rule;
}

// Spread out, so that the clients of an overloaded server do not all come back at once.
uint32_t backoffSeconds(int occurrence) {
    using Range = std::uniform_int_distribution<uint32_t>;
    std::random_device random;
    return (occurrence == 1 ? Range(10, 14) : Range(30, 39))(random);
}

}  // namespace

DLEErrorStruct DownloadErrorState::handleError(const DownloadErrorInfo& info) {
    if (info.errorType == ERROR_FILE_SYSTEM)
        return fileSystemError(info.errorCode, info.path, info.systemError);
    if (info.errorType == ERROR_HTTP_AUTHENTICATION) kLog.info("Setting Fatal error for status code 401");

    const Rule& rule = ruleFor(info.errorType);
    DLEErrorStruct error{.errorCode = rule.code,
                         .extendedErrorCode = info.errorCode,
                         .message = info.message,
                         .resumable = rule.resumable == Resumable::Yes,
                         .action = rule.action};

    Repetitions& repeated = info.errorType == ERROR_SEGMENT_VALIDATION_FAILURE
                                ? segmentCounts_[info.segmentNumber]
                                : typeCounts_[info.errorType];
    const auto now = std::chrono::steady_clock::now();
    if (repeated.count++ == 0) repeated.first = now;
    const bool tooLong = rule.limit.count != 0 && now - repeated.first >= timeLimit_;
    if (repeated.count == rule.limit.count || tooLong) {
        kLog.info("Retry count overshoot for %s - %d", rule.limit.name, repeated.count);
        error.action = rule.limit.action;
        repeated.count = 0;
    } else if (rule.action == ACTION_WAIT_AND_RETRY) {
        error.retryWaitSeconds = std::max(backoffSeconds(repeated.count), info.retryAfterSeconds);
        kLog.info("Retrying in http_backoff_error. Retry Count- %d, Retry Val- %d", repeated.count,
                  error.retryWaitSeconds);
    }
    return error;
}

void DownloadErrorState::restartClocks() {
    const auto now = std::chrono::steady_clock::now();
    for (auto& [type, repeated] : typeCounts_) {
        repeated.first = now;
    }
    for (auto& [segment, repeated] : segmentCounts_) {
        repeated.first = now;
    }
}

void DownloadErrorState::resetIntermittentErrorCounters() {
    for (const DownloadErrorType type : kIntermittentTypes) {
        if (const auto counter = typeCounts_.extract(type)) {
            kLog.info("resetting intermitent error %d from to %d to 0", type, counter.mapped().count);
        }
    }
}

bool DownloadErrorState::isFatalErrorType(DownloadErrorType type) {
    return type == ERROR_INTERNAL || type == ERROR_HTTP_FATAL || type == ERROR_HTTP_NOT_FOUND ||
           type == ERROR_HTTP_AUTHENTICATION || type == ERROR_INVALID_ADDRESS || type == ERROR_TOO_LARGE ||
           type == ERROR_WRONG_RANGE || type == ERROR_TOO_SLOW;
}

DLEErrorStruct DownloadErrorState::fileSystemError(int code, const std::string& path, int error) {
    const std::string cause = error == 0 ? "" : ": " + platform::errorText(error);
    switch (code) {
    case file_error::kAccessDenied:
    case file_error::kNoPermission:
        return {Code::AccessDenied, code,
                "Access is denied to read or write the file (or directory) at the given location: " + path +
                    cause};
    case file_error::kInvalidPath:
        return {Code::InvalidPath, code,
                "The path used is invalid or unavailable and hence operation is not permitted at this path:" +
                    path + cause};
    case file_error::kDiskFull:
        return {Code::DiskFull, code, "The disk is full to create file at:" + path + cause};
    default:
        return {.errorCode = Code::FileSystem,
                .extendedErrorCode = code,
                .message = "There is some error in handling the file system at: " + path + cause,
                .resumable = false};
    }
}

}  // namespace dav
