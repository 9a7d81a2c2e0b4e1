#include "download/engine/http_downloader.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "download/engine/engine_log.h"
#include "download/engine/file_access.h"
#include "download/engine/http_errors.h"
#include "platform/addresses.h"
#include "util/text/string_utils.h"

namespace dav {
namespace {

using namespace std::chrono_literals;
using platform::HTTPHeader;
using Method = platform::HttpRequest::Method;

constexpr int kOk = 200;
constexpr int kNoContent = 204;
constexpr int kResetContent = 205;
constexpr int kPartialContent = 206;
constexpr int kNotModified = 304;
constexpr int kMaxAttempts = 5;
constexpr auto kMaxAttemptTime = 121s;
constexpr auto kLongestWait = 1000ms;
constexpr int kBadReply = -1;  // the code of the replies that the transport cannot parse

void setHeader(std::vector<HTTPHeader>& headers, const std::string& name, const std::string& value) {
    std::erase_if(headers,
                  [&](const HTTPHeader& old) { return StringUtils::EqualsIgnoringCase(old.name, name); });
    headers.push_back({name, value});
}

struct ContentRange {
    uint64_t first = 0;
    uint64_t last = 0;
    std::optional<uint64_t> total;
};

std::optional<ContentRange> contentRangeOf(const platform::HttpResponse& response) {
    const std::string text = StringUtils::ToLower(response.header("content-range").value_or(""));
    ContentRange range;
    uint64_t total = 0;
    const int fields = sscanf(text.c_str(), "bytes%*[ =]%" SCNu64 "-%" SCNu64 "/%" SCNu64, &range.first,
                              &range.last, &total);
    if (response.status != kPartialContent || fields < 2) return std::nullopt;
    if (fields == 3) range.total = total;
    return range;
}

std::string statusInWords(int status) {
    return status == kOk ? "the whole file (status 200)" : "status " + std::to_string(status);
}

CookieStorage::Address cookieAddress(const UrlParts& url) {
    return {url.https, StringUtils::ToLower(url.host), "/" + url.path.substr(0, url.path.find('?'))};
}

}  // namespace

void HttpDownloader::initialize(const HttpSession& session, std::stop_token cancel) {
    session_ = session;
    cancel_ = std::move(cancel);
    error_.reset();
}

bool HttpDownloader::createAndSendRequest() {
    return request(Method::Head, "", Silence::Limited);
}

std::optional<uint64_t> HttpDownloader::getRemoteFileSize() {
    const auto ask = [&] { return createAndSendRequest() && hasReadableLength(); };
    if (!repeatWhileIntermittent(Purpose::FileSize, ask)) return std::nullopt;
    return parseUnsignedDecimal(response_.header("content-length").value_or("")).value_or(0);
}

// A length that is there but no number would pass for an unknown size, and skip the check of the size.
bool HttpDownloader::hasReadableLength() {
    const std::optional<std::string> length = response_.header("content-length");
    if (!length || parseUnsignedDecimal(*length)) return true;
    return fail(badReply("gives the Content-Length '" + *length + "', which is no size"));
}

bool HttpDownloader::isByteRangeSupported(uint64_t fileSize) {
    kLog.trace(
        "Header Field for Accept-Ranges is %s But skipping it as it can be wrong if the Firewall/Proxy is "
        "there in network",
        response_.header("accept-ranges").value_or(""));
    if (fileSize < 2) return true;

    const uint64_t from = fileSize - 2;
    const auto probe = [&] { return requestRange(from, from + 1, Silence::Limited); };
    if (!repeatWhileIntermittent(Purpose::RangeProbe, probe)) return false;

    const std::string length = response_.header("content-length").value_or("");
    if (bodyStartsAt(from, fileSize) && length == "2") return true;
    kLog.warn(
        "Status Code: %s and Content-Length: %s does not match the criteria of byte range acceptance by "
        "server",
        std::to_string(response_.status), length);
    return false;
}

bool HttpDownloader::openRequest(uint64_t fileSize) {
    const bool opened = request(Method::Get, "", Silence::Limited);
    kLog.trace("Stream status %d", response_.status);
    if (!opened || bodyIsTheFile(fileSize)) return opened;
    return failWithStatus("answers with status " + std::to_string(response_.status) +
                          ", which does not bring the file of " + std::to_string(fileSize) + " bytes");
}

bool HttpDownloader::openRangeRequest(uint64_t from, uint64_t to, uint64_t fileSize) {
    if (!requestRange(from, to, Silence::Unlimited)) return false;

    const std::string wholeLength = std::to_string(fileSize);
    const bool isWholeFile = response_.status == kOk && from == 0 && to + 1 == fileSize &&
                             response_.header("content-length").value_or(wholeLength) == wholeLength;
    if (isWholeFile || bodyStartsAt(from, fileSize)) return true;

    const std::string range =
        std::to_string(from) + "-" + std::to_string(to) + "/" + std::to_string(fileSize);
    const std::string answer = response_.status == kPartialContent
                                   ? "with the part '" + response_.header("content-range").value_or("") + "'"
                                   : "with " + statusInWords(response_.status) + " instead of that part";
    const std::string text = "The server at '" + platform::printableAddress(response_.url) +
                             "' answers the range " + range + " " + answer;
    kLog.error("%s", text);
    return fail({DownloadErrorType::ERROR_WRONG_RANGE, response_.status, text});
}

HttpDownloader::ReadResult HttpDownloader::readData(std::span<char> buffer, size_t& count) {
    const Clock::time_point since = Clock::now();
    count = 0;
    while (count == 0 && !connection_.ended()) {
        if (!receive(buffer, count, since)) return ReadResult::Failed;
    }
    if (!connection_.ended()) return ReadResult::Data;
    if (!connection_.failure()) return ReadResult::End;
    fail(handleStreamError(*connection_.failure()));
    return ReadResult::Failed;
}

// Sends the request and waits for the response's status and headers.
bool HttpDownloader::request(Method method, const std::string& range, Silence silence) {
    const EnginePreferences& preferences = session_.preferences;
    const std::string url = preferences.buildUrl();
    std::vector<HTTPHeader> headers = {
        {"Cookie", CookieStorage::shared().getCookieString(cookieAddress(splitUrl(url)))},
        {"User-Agent", preferences.userAgent}};
    if (!range.empty()) setHeader(headers, "Range", range);
    for (const auto& [name, value] : preferences.requested.extraHeaders) {
        setHeader(headers, name, value);
    }
    const DLETimings& timings = session_.timings;
    connection_.send({method,
                      url,
                      std::move(headers),
                      session_.proxies,
                      preferences.requested.proxyUserName,
                      preferences.requested.proxyPassword,
                      {timings.lowestSpeed, timings.lowestSpeedWindow},
                      timings.responseLimit});
    silence_ = silence;
    response_ = {};
    error_.reset();

    const Clock::time_point since = Clock::now();
    for (size_t none = 0; !connection_.response();) {
        if (connection_.ended()) return fail(handleStreamError(*connection_.failure()));
        if (!receive({}, none, since)) return false;
    }
    response_ = *connection_.response();
    if (const auto error = handleHttpStatusCode(response_, preferences)) return fail(*error);

    // After a redirect, the cookies belong to the server that set them.
    const CookieStorage::Address setter = cookieAddress(splitUrl(response_.url));
    for (const HTTPHeader& header : response_.headers) {
        if (header.name == "set-cookie") CookieStorage::shared().store(setter, header.value);
    }
    return true;
}

bool HttpDownloader::requestRange(uint64_t from, uint64_t to, Silence silence) {
    return request(Method::Get, "bytes=" + std::to_string(from) + "-" + std::to_string(to), silence);
}

bool HttpDownloader::repeatWhileIntermittent(Purpose purpose, const std::function<bool()>& attempt) {
    const Clock::time_point start = Clock::now();
    DownloadErrorState policy(session_.timings.retryTimeLimit);
    int failures = 0;
    const auto goesOn = [&] { return Clock::now() - start < kMaxAttemptTime && Clock::now() < repeatsEnd_; };
    for (; failures < kMaxAttempts && goesOn(); ++failures) {
        if (attempt()) return true;
        if (!error_) return false;
        const DLEErrorStruct error = policy.handleError(*error_);
        if (error.action != ErrorAction::ACTION_RETRY) return false;

        if (purpose == Purpose::FileSize) {
            kLog.info(
                "some intermittent error while fetching remote file size. Retrying now. Error code is %d and "
                "error type is %d",
                error.extendedErrorCode, error.errorCode);
        } else {
            kLog.warn(
                "Byte-Range Call: some intermittent error while fetching remote file size. Retrying now. "
                "Error code is %d and error type is %d",
                error.extendedErrorCode, error.errorCode);
        }
        sleepUntil(Clock::now() + retryDelay(), cancel_);
    }

    const auto seconds = static_cast<int>((Clock::now() - start) / 1s);
    if (purpose == Purpose::FileSize) {
        kLog.info("Retry Count: %d reached for retriving file size and total time taken in seconds is %d",
                  failures, seconds);
    } else {
        kLog.warn("Byte-Range Call: Retry Count: %d reached for byte and total time taken in seconds is %d",
                  failures, seconds);
    }
    return false;
}

// A server's Retry-After counts, as far as the longest wait of the preferences.
DLETimings::Duration HttpDownloader::retryDelay() const {
    const EnginePreferences& preferences = session_.preferences;
    // The size is asked for before the download settles its preferences.
    const uint32_t longest = preferences.requested.maxRetryAfterSeconds != 0
                                 ? preferences.requested.maxRetryAfterSeconds
                                 : preferences.maxRetryAfterSeconds;
    return retryWait(retryAfterOf(response_).value_or(0), longest, session_.timings);
}

// One wait on a connection that has been silent `since`. False when it was cancelled or silent for too long.
bool HttpDownloader::receive(std::span<char> buffer, size_t& count, Clock::time_point since) {
    const std::stop_callback wake(cancel_, [this] { connection_.wake(); });
    if (cancel_.stop_requested()) return false;

    const DLETimings::Duration limit = session_.timings.silenceLimit;
    const bool overdue = silence_ == Silence::Limited && Clock::now() - since >= limit;
    const bool awaitsResponse = !connection_.response();
    count = connection_.receive(buffer, overdue ? 0ms : std::min(limit, kLongestWait));

    const bool advanced = count > 0 || connection_.ended() || (awaitsResponse && connection_.response());
    return advanced || !overdue || fail(connectionTimedOut());
}

// A total other than `fileSize` shows that the range is of another file.
bool HttpDownloader::bodyStartsAt(uint64_t from, uint64_t fileSize) const {
    const std::optional<ContentRange> range = contentRangeOf(response_);
    return range && range->first == from && range->total.value_or(fileSize) == fileSize;
}

bool HttpDownloader::bodyIsTheFile(uint64_t fileSize) const {
    if (response_.status == kNoContent || response_.status == kResetContent) return fileSize == 0;
    if (response_.status == kNotModified) return false;
    if (response_.status != kPartialContent) {
        const std::optional<std::string> length = response_.header("content-length");
        return fileSize == 0 || !length || parseUnsignedDecimal(*length) == fileSize;
    }

    const auto isRange = [](const auto& header) {
        return StringUtils::EqualsIgnoringCase(header.first, "Range");
    };
    const bool callerWantsPart = std::ranges::any_of(session_.preferences.requested.extraHeaders, isRange);
    const std::optional<ContentRange> range = contentRangeOf(response_);
    return callerWantsPart || (range && range->first == 0 && range->total == range->last + 1);
}

bool HttpDownloader::failWithStatus(const std::string& fault) {
    kLog.error("Http error has occured - %d", response_.status);
    const std::string text = "The server at '" + platform::printableAddress(response_.url) + "' " + fault;
    kLog.error("%s", text);
    return fail({DownloadErrorType::ERROR_HTTP_FATAL, response_.status, text});
}

DownloadErrorInfo HttpDownloader::badReply(const std::string& fault) const {
    const std::string text = "The server at '" + platform::printableAddress(response_.url) + "' " + fault;
    kLog.error("%s", text);
    return {DownloadErrorType::ERROR_HTTP_PARSE_FAILURE, kBadReply, text};
}

bool HttpDownloader::fail(DownloadErrorInfo error) {
    error_ = std::move(error);
    return false;
}

}  // namespace dav
