#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stop_token>
#include <string>

#include "download/engine/cookie_storage.h"
#include "download/engine/download_error.h"
#include "download/engine/engine_preferences.h"
#include "download/engine/waiting.h"
#include "platform/http.h"

namespace dav {

// What the requests of one download have in common.
struct HttpSession {
    EnginePreferences preferences;
    DLETimings timings;
    platform::ProxySettings proxies;

    // Reads the proxy settings afresh.
    void refresh() { proxies = platform::ProxySettings::current(); }
};

// The engine's way onto the network: one request at a time, on one thread, over a connection that is kept
// alive. Every operation blocks. One that fails leaves its reason in `getErrorInfo`, unless it was cancelled.
class HttpDownloader {
public:
    enum class ReadResult { Failed = 0, Data = 1, End = 2 };

    // Takes a copy of the session and clears the error. A stop on `cancel` ends any operation at once.
    void initialize(const HttpSession& session, std::stop_token cancel = {});

    // One HEAD.
    bool createAndSendRequest();

    // A HEAD, repeated after intermittent errors and after the wait that the server asks for. A missing
    // Content-Length counts as 0; one that is no number fails as a bad reply.
    std::optional<uint64_t> getRemoteFileSize();

    // The size request and the range probe are not repeated from then on.
    void stopRepeatingAt(Clock::time_point end) { repeatsEnd_ = end; }

    // After a HEAD: whether the server really answers a request for the last two bytes with those.
    bool isByteRangeSupported(uint64_t fileSize);

    // A GET that fails unless the body is the whole file. `fileSize` is 0 if it is not known.
    bool openRequest(uint64_t fileSize);

    // A GET that fails unless the body starts at `from`. Once its headers have come, only the lowest speed
    // limits it: the monitor watches for silence.
    bool openRangeRequest(uint64_t from, uint64_t to, uint64_t fileSize);

    // Reads on in the open GET. `count` bytes have arrived, whatever the result; with Data, at least one.
    ReadResult readData(std::span<char> buffer, size_t& count);

    // Gives up the rest of the response, and with it the connection.
    void cancelDownload() { connection_.abandon(); }

    std::optional<std::string> getResponseHeaderValue(std::string_view lowerCaseName) const {
        return response_.header(lowerCaseName);
    }
    const std::optional<DownloadErrorInfo>& getErrorInfo() const { return error_; }

private:
    enum class Silence { Limited, Unlimited };
    enum class Purpose { FileSize, RangeProbe };

    bool request(platform::HttpRequest::Method method, const std::string& range, Silence silence);
    bool requestRange(uint64_t from, uint64_t to, Silence silence);
    bool repeatWhileIntermittent(Purpose purpose, const std::function<bool()>& attempt);
    bool receive(std::span<char> buffer, size_t& count, Clock::time_point since);
    bool bodyStartsAt(uint64_t from, uint64_t fileSize) const;
    bool bodyIsTheFile(uint64_t fileSize) const;
    bool hasReadableLength();
    DLETimings::Duration retryDelay() const;
    DownloadErrorInfo badReply(const std::string& fault) const;
    bool failWithStatus(const std::string& fault);
    bool fail(DownloadErrorInfo error);

    HttpSession session_;
    std::stop_token cancel_;
    platform::HttpConnection connection_;
    platform::HttpResponse response_;
    Silence silence_ = Silence::Limited;
    Clock::time_point repeatsEnd_ = Clock::time_point::max();
    std::optional<DownloadErrorInfo> error_;
};

}  // namespace dav
