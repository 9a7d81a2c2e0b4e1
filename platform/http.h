#pragma once

#include <chrono>
#include <ctime>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// HTTP/1.1, plain or over TLS with verified certificates. Bodies arrive as they were sent, never decoded.
namespace platform {

struct HTTPHeader {
    std::string name;
    std::string value;
};

// Headers that carry a secret of the sender: they never go to another origin than the one they were given
// for, and are never printed.
[[nodiscard]] bool isCredentialHeader(std::string_view name);

// What a request names that is never printed, in any letter case: the credential headers and the proxy's
// user name and password.
[[nodiscard]] bool isSecretName(std::string_view name);

// A transfer slower than `bytesPerSecond` over a whole `window`, or on average over its whole body once that
// has lasted the window, has failed with ETIMEDOUT: bursts between slow spells do not keep it alive. 0 bytes
// a second sets no limit. The window counts in whole seconds; while the caller's buffer is full, the transfer
// is not timed.
struct LowestSpeed {
    long bytesPerSecond = 0;
    std::chrono::seconds window{0};
};

struct ProxySettings {
    std::string http;
    std::string https;
    std::string exceptions;

    static ProxySettings current();
};

struct HttpRequest {
    enum class Method { Get, Head };

    Method method = Method::Get;
    std::string url;

    // Nothing is added but Host and the proxy's authorization. A header that would break out of its line is
    // left out.
    std::vector<HTTPHeader> headers;

    ProxySettings proxies;
    std::string proxyUserName;
    std::string proxyPassword;

    LowestSpeed lowestSpeed = {};

    // The status and headers of the final response, after the connection, its TLS handshake and any
    // redirects, come within this long, or the request has failed with ETIMEDOUT. 0 sets no limit.
    std::chrono::milliseconds responseLimit{0};
};

// The last response of a request, after redirects and proxy authentication. A proxy that refuses to open a
// tunnel answers in the server's place.
struct HttpResponse {
    int status = 0;
    std::vector<HTTPHeader> headers;  // with names in lower case
    std::string url;                  // of the server that gave it, which a redirect may have changed

    [[nodiscard]] std::optional<std::string> header(std::string_view lowerCaseName) const;
};

struct HttpFailure {
    enum class Kind {
        Socket,   // `code` is an errno value
        Dropped,  // the connection ended before the response did
        BadReply,
        BadUrl,  // one that the transport cannot parse; `text` names it
        RedirectLoop,
        RefusedRedirect,  // to an address that is not fetched, or from https to http; `text` names both and
                          // says why
        HostNotFound,     // `text` names the host
        ProxyUnusable,
        Tls,
        Other,
    };

    Kind kind = Kind::Other;
    int code = 0;
    std::string text;
};

// Makes one request at a time and keeps the connection alive between them. `send` comes before the rest. Only
// `wake` may be called from another thread.
class HttpConnection {
public:
    HttpConnection();
    ~HttpConnection();

    // Abandons the previous request. `receive` does the work.
    void send(HttpRequest request);
    void abandon();

    // Takes what has arrived of the body, waiting up to `timeout` if nothing has. May answer 0 at any time.
    // With an empty buffer it only brings the response nearer.
    size_t receive(std::span<char> buffer, std::chrono::milliseconds timeout);

    // Ends the current or the next wait of `receive`.
    void wake();

    // Known from the body's first byte on, or from its end if it is empty.
    const std::optional<HttpResponse>& response() const;

    // Whether the request is over and all of its bytes were taken. It then has a failure or a whole response.
    [[nodiscard]] bool ended() const;
    const std::optional<HttpFailure>& failure() const;

private:
    class Transfer;
    struct Pool;

    std::unique_ptr<Pool> pool_;
    std::unique_ptr<Transfer> transfer_;
};

// A date in any of the forms that HTTP headers and cookies use.
[[nodiscard]] std::optional<time_t> parseHttpDate(const std::string& text);

}  // namespace platform
