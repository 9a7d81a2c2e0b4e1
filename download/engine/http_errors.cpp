#include "download/engine/http_errors.h"

#include <algorithm>
#include <array>

#include "download/engine/engine_log.h"
#include "download/engine/file_access.h"
#include "platform/addresses.h"
#include "platform/io.h"
#include "util/text/string_utils.h"

namespace dav {
namespace {

using enum DownloadErrorType;
using Kind = platform::HttpFailure::Kind;

struct StatusRule {
    int status;
    DownloadErrorType segmented;
    DownloadErrorType singleStream;
    DownloadErrorType withoutRetries;
};

constexpr std::array kStatusRules = {
    StatusRule{401, ERROR_HTTP_AUTHENTICATION, ERROR_HTTP_AUTHENTICATION, ERROR_HTTP_AUTHENTICATION},
    StatusRule{404, ERROR_HTTP_NOT_FOUND, ERROR_HTTP_NOT_FOUND, ERROR_HTTP_NOT_FOUND},
    StatusRule{407, ERROR_HTTP_PROXY_AUTHENTICATION, ERROR_HTTP_PROXY_AUTHENTICATION,
               ERROR_HTTP_PROXY_AUTHENTICATION},
    StatusRule{408, http_timeout_error, http_backoff_error, ERROR_HTTP_FATAL},
    StatusRule{429, ERROR_HTTP_FATAL, http_backoff_error, ERROR_HTTP_FATAL},
    StatusRule{503, ERROR_HTTP_INTERMITTENT, http_backoff_error, ERROR_HTTP_FATAL},
    StatusRule{504, ERROR_HTTP_INTERMITTENT, http_backoff_error, ERROR_HTTP_FATAL},
};

// Hosts know socket errors by their BSD numbers.
struct SocketRule {
    int error;
    int code;
    DownloadErrorType type;
};

constexpr std::array kSocketRules = {
    SocketRule{ENETDOWN, 50, ERROR_HTTP_SERVER_UNREACHABLE},
    SocketRule{ENETUNREACH, 51, ERROR_HTTP_SERVER_UNREACHABLE},
    SocketRule{ENETRESET, 52, ERROR_HTTP_CONNECTION_ERR},
    SocketRule{ECONNABORTED, 53, ERROR_HTTP_SERVER_UNREACHABLE},
    SocketRule{ECONNRESET, 54, ERROR_HTTP_SERVER_UNREACHABLE},
    SocketRule{ETIMEDOUT, 60, http_timeout_error},
    SocketRule{ECONNREFUSED, 61, ERROR_HTTP_CONNECTION_ERR},
    SocketRule{EHOSTDOWN, 64, ERROR_HTTP_SERVER_UNREACHABLE},
    SocketRule{EHOSTUNREACH, 65, ERROR_HTTP_SERVER_UNREACHABLE},
};

constexpr long kConnectionLost = -4;
constexpr long kBadUrl = -3;
constexpr long kRedirectionLoop = -2;
constexpr long kParseFailure = -1;
constexpr long kProxyUnusable = -2094;
constexpr long kNoSuchHost = 8;
constexpr int kTlsDomain = 3;

bool isSuccess(int status) {
    return status == 100 || (status >= 200 && status <= 206) || status == 304;
}

DownloadErrorType typeOfStatus(int status, const EnginePreferences& preferences) {
    const auto rule = std::ranges::find(kStatusRules, status, &StatusRule::status);
    if (rule == kStatusRules.end()) {
        kLog.error("Http error has occured - %d", status);
        return ERROR_HTTP_FATAL;
    }
    if (preferences.noRetryOnHttpErrors) return rule->withoutRetries;
    return preferences.singleStream ? rule->singleStream : rule->segmented;
}

DownloadErrorInfo socketError(int error) {
    const auto known = std::ranges::find(kSocketRules, error, &SocketRule::error);
    const SocketRule rule =
        known == kSocketRules.end() ? SocketRule{error, error, ERROR_HTTP_SERVER_UNREACHABLE} : *known;
    const char* meaning = rule.type == ERROR_HTTP_CONNECTION_ERR ? "ERROR_HTTP_CONNECTION_ERR"
                          : rule.type == http_timeout_error      ? "HTTP Request Timeout"
                                                                 : "ERROR_HTTP_SERVER_UNREACHABLE";
    kLog.error("handleErrorDomainPosixError error has occured - %ld %s", long{rule.code}, meaning);
    return {rule.type, rule.code, platform::errorText(error)};
}

DownloadErrorInfo protocolError(DownloadErrorType type, long code, const char* message) {
    kLog.error("Http error has occured - %ld", code);
    return {type, static_cast<int>(code), message};
}

}  // namespace

std::optional<DownloadErrorInfo> handleHttpStatusCode(const platform::HttpResponse& response,
                                                      const EnginePreferences& preferences) {
    if (isSuccess(response.status)) return std::nullopt;

    DownloadErrorInfo error{typeOfStatus(response.status, preferences), response.status,
                            "The server answered " + std::to_string(response.status) + " for '" +
                                platform::printableAddress(response.url) + "'"};
    kLog.error("The error has come and the http error code is - %d", response.status);
    error.retryAfterSeconds = retryAfterOf(response).value_or(0);
    if (error.errorType != http_backoff_error) return error;

    if (error.retryAfterSeconds > preferences.maxRetryAfterSeconds) {
        kLog.info(
            "Value in Retry-After Header (%d) is greater than the Maximum Retryable value (%d). Treating it "
            "as a Fatal error.",
            error.retryAfterSeconds, preferences.maxRetryAfterSeconds);
        error.errorType = ERROR_HTTP_FATAL;
    }
    return error;
}

std::optional<uint32_t> retryAfterOf(const platform::HttpResponse& response) {
    const std::optional<std::string> value = response.header("retry-after");
    if (!value) return std::nullopt;
    if (const std::optional<uint64_t> seconds = parseUnsignedDecimal(*value)) {
        return static_cast<uint32_t>(std::min<uint64_t>(*seconds, UINT32_MAX));
    }
    const std::optional<time_t> date = platform::parseHttpDate(*value);
    if (!date) return std::nullopt;
    return static_cast<uint32_t>(std::clamp<time_t>(*date - time(nullptr), 0, UINT32_MAX));
}

DLETimings::Duration retryWait(uint32_t askedSeconds, uint32_t longestSeconds, const DLETimings& timings) {
    return std::max(timings.retryDelay, std::min(askedSeconds, longestSeconds) * timings.backoffSecond);
}

DownloadErrorInfo handleStreamError(const platform::HttpFailure& failure) {
    switch (failure.kind) {
    case Kind::Socket:
        return socketError(failure.code);
    case Kind::Dropped:
        return connectionDropped();
    case Kind::BadUrl:
        kLog.error("%s", failure.text);
        return {ERROR_INVALID_ADDRESS, kBadUrl, failure.text};
    case Kind::RedirectLoop:
        return protocolError(ERROR_HTTP_REDIRECTION_LOOP, kRedirectionLoop,
                             "A loop was detected during redirection.");
    case Kind::RefusedRedirect:
        kLog.error("%s", failure.text);
        return {ERROR_INVALID_ADDRESS, 0, failure.text};
    case Kind::BadReply:
        return protocolError(ERROR_HTTP_PARSE_FAILURE, kParseFailure,
                             "Could not parse the request/response.");
    case Kind::ProxyUnusable:
        kLog.error(
            "Http -2094 encoutered: mapping it to server not reachable (this may be due to http proxy set by "
            "user)");
        return {ERROR_HTTP_SERVER_UNREACHABLE, kProxyUnusable, "http 2094 error (http proxy may be set)"};
    case Kind::HostNotFound:
        kLog.error("NetDBError error has occured - %ld", kNoSuchHost);
        return {ERROR_HTTP_SERVER_UNREACHABLE, kNoSuchHost, "Network unavailable. " + failure.text + "."};
    case Kind::Tls:
        kLog.error("CFReadStreamGetError returned kCFStreamErrorDomainSSL (%d, %ld)", kTlsDomain,
                   long{failure.code});
        return {ERROR_HTTP_FATAL, failure.code, failure.text};
    case Kind::Other:
        break;
    }
    return protocolError(ERROR_HTTP_UNKNOWN, failure.code, "An unknown error has occured.");
}

DownloadErrorInfo connectionDropped() {
    kLog.error("Http connection dropped (-4 ISSUE encountered)");
    return {ERROR_HTTP_CONNECTION_ERR, kConnectionLost, "Connection Dropped"};
}

DownloadErrorInfo connectionTimedOut() {
    return socketError(ETIMEDOUT);
}

}  // namespace dav
