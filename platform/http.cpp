/*
 * Fetches an address with libcurl's multi interface at the pace of the caller, whose receive calls
 * drive the transfer and lend it a buffer. Callbacks gather the head line by line, build the
 * response at the first piece of body, copy the body into the buffer, and pause curl when there is
 * no room. Each redirect gets a fresh easy handle in the same multi handle, which outlives single
 * requests so that connections can be reused. A request must have been sent before anything is
 * received or asked about it.
 */
#include "platform/http.h"

#include <curl/curl.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <new>

#include "platform/addresses.h"
#include "platform/handles.h"
#include "platform/settings.h"

namespace platform {
namespace {

using namespace std::string_view_literals;
using Kind = HttpFailure::Kind;
using Clock = std::chrono::steady_clock;

constexpr int kMaxRedirects = 20;
constexpr long kReceiveBufferSize = 256 << 10;
constexpr int kFirstStatus = 100;
constexpr int kFirstFinalStatus = 200;
constexpr int kLastStatus = 999;
constexpr int kUnauthorized = 401;
constexpr int kProxyAuthenticationRequired = 407;
constexpr std::array kRedirectStatuses = {301, 302, 303, 307, 308};

// Codes that are not listed become Other. failureOf may still turn a listed one into Socket when
// the system's error tells more.
constexpr std::pair<CURLcode, Kind> kFailureKinds[] = {
    {CURLE_PARTIAL_FILE, Kind::Dropped},
    {CURLE_GOT_NOTHING, Kind::Dropped},
    {CURLE_RECV_ERROR, Kind::Dropped},
    {CURLE_SEND_ERROR, Kind::Dropped},
    {CURLE_SEND_FAIL_REWIND, Kind::Dropped},
    {CURLE_COULDNT_CONNECT, Kind::Dropped},
    {CURLE_WEIRD_SERVER_REPLY, Kind::BadReply},
    {CURLE_UNSUPPORTED_PROTOCOL, Kind::BadReply},  // a reply without a status line
    {CURLE_BAD_CONTENT_ENCODING, Kind::BadReply},
    {CURLE_URL_MALFORMAT, Kind::BadUrl},
    {CURLE_TOO_MANY_REDIRECTS, Kind::RedirectLoop},
    {CURLE_COULDNT_RESOLVE_HOST, Kind::HostNotFound},
    {CURLE_COULDNT_RESOLVE_PROXY, Kind::ProxyUnusable},
    {CURLE_PROXY, Kind::ProxyUnusable},
    {CURLE_SSL_CONNECT_ERROR, Kind::Tls},
    {CURLE_PEER_FAILED_VERIFICATION, Kind::Tls},
    {CURLE_SSL_CACERT_BADFILE, Kind::Tls},
    {CURLE_SSL_CERTPROBLEM, Kind::Tls},
    {CURLE_SSL_CIPHER, Kind::Tls},
};

template <class T>
T* orThrow(T* allocated) {
    if (!allocated) throw std::bad_alloc();
    return allocated;
}

// The local static makes the global start-up of curl run once, before the first handle exists,
// even if several threads arrive together.
CURLM* newMultiHandle() {
    [[maybe_unused]] static const CURLcode started = curl_global_init(CURL_GLOBAL_DEFAULT);
    return orThrow(curl_multi_init());
}

curl_socket_t openSocket(void*, curlsocktype, curl_sockaddr* address) {
    // SOCK_CLOEXEC keeps programs that this process starts from inheriting the connection.
    return socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

std::string lowerCase(std::string text) {
    for (char& c : text) {
        // Only ASCII letters change, whatever the locale is.
        if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
    }
    return text;
}

// "https://host:8443" of "https://host:8443/path".
std::string originOf(const std::string& url) {
    // The search starts behind "//", so its slashes do not end the origin. Without a path the
    // whole text is taken.
    return lowerCase(url.substr(0, url.find('/', url.find("//") + 2)));
}

// The host of `url` as the address writes it; the whole address where it names none.
std::string hostOf(const std::string& url) {
    const Handle<CURLU, curl_url_cleanup> parsed(orThrow(curl_url()));
    char* host = nullptr;
    if (curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK ||
        curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK) {
        return url;
    }
    const Handle<char, curl_free> owned(host);
    return owned.get();
}

bool isSecure(const std::string& url) {
    return originOf(url).starts_with("https://");
}

// `location` read against `base`, as a redirect is read; nothing when it is no address.
std::optional<std::string> resolve(const std::string& base, const std::string& location) {
    // Unsupported schemes are let through here so that followRedirect can refuse them with a
    // reason of its own.
    constexpr unsigned kFlags = CURLU_URLENCODE | CURLU_ALLOW_SPACE | CURLU_NON_SUPPORT_SCHEME;
    const Handle<CURLU, curl_url_cleanup> url(orThrow(curl_url()));
    // Setting a second address on the same handle resolves it against the first: "c" read against
    // a path of /a/b gives /a/c.
    if (curl_url_set(url.get(), CURLUPART_URL, base.c_str(), kFlags) != CURLUE_OK ||
        curl_url_set(url.get(), CURLUPART_URL, location.c_str(), kFlags) != CURLUE_OK) {
        return std::nullopt;
    }
    char* resolved = nullptr;
    if (curl_url_get(url.get(), CURLUPART_URL, &resolved, 0) != CURLUE_OK) return std::nullopt;
    const Handle<char, curl_free> owned(resolved);
    return std::string(resolved);
}

bool isControl(char c) {
    // Where char is signed, a byte from 0x80 up would be negative and pass for a control
    // character.
    const auto byte = static_cast<unsigned char>(c);
    return byte < ' ' || byte == 0x7F;
}

bool fitsOneLine(const HTTPHeader& header) {
    // A line break or NUL would end the line early, and ":" or ";" in a name would change how curl
    // reads it. The sv suffix is needed for the set to reach past its NUL.
    return !header.name.empty() && header.name.find_first_of("\r\n\0:;"sv) == std::string::npos &&
           header.value.find_first_of("\r\n\0"sv) == std::string::npos;
}

// In lower case, as isCredentialHeader compares them. These are the headers dropped when a
// redirect leaves the origin.
constexpr std::array kCredentialHeaders = {"authorization"sv, "cookie"sv, "x-api-key"sv};

bool isCredential(const HTTPHeader& header) {
    return isCredentialHeader(header.name);
}

}  // namespace

// Kept from one request to the next. The destructor of a Transfer still uses this handle, so the
// pool must outlive it.
struct HttpConnection::Pool {
    Handle<CURLM, curl_multi_cleanup> multi{newMultiHandle()};
};

// One request with its redirects. They are followed here, so that each gets the proxy of its own scheme.
class HttpConnection::Transfer {
public:
    // Only prepares the request; the first receive starts the traffic.
    Transfer(CURLM* multi, HttpRequest request) : multi_(multi), request_(std::move(request)) { begin(); }
    // The easy handle must leave the multi handle before it is freed, which happens after this
    // body, when the members go.
    ~Transfer() { curl_multi_remove_handle(multi_, easy_.get()); }

    // Hands out kept bytes first, then lets curl work, and waits only if nothing came. The result
    // is the number of bytes put into the buffer; 0 means none yet, and only ended() tells that
    // there are no more.
    size_t receive(std::span<char> buffer, std::chrono::milliseconds timeout) {
        room_ = buffer;
        unread_.erase(0, deliver(unread_));
        // The flag is cleared before curl resumes, because curl may call onBody within
        // curl_easy_pause, and that may set it again.
        if (!room_.empty() && std::exchange(paused_, false)) {
            pausedFor_ += Clock::now() - pausedSince_;
            if (const CURLcode result = curl_easy_pause(easy_.get(), CURLPAUSE_CONT)) finish(result);
        }
        // A paused transfer waits for the reader, so its slowness is not held against the server.
        if (!paused_ && !done_ && isOverdue()) timeOut();
        if (!paused_ && !done_) advance();
        // With even one byte delivered, the call returns at once. What arrives during the wait is
        // read by the next call.
        if (!paused_ && !done_ && room_.size() == buffer.size()) {
            curl_multi_poll(multi_, nullptr, 0, static_cast<int>(pollTime(timeout).count()), nullptr);
        }
        // Emptying the room also drops the hold on the caller's buffer, which may be gone after
        // the return.
        return buffer.size() - std::exchange(room_, {}).size();
    }

    // The transfer may be over while its last bytes still wait for a buffer.
    bool ended() const { return done_ && unread_.empty(); }

    std::optional<HttpResponse> response;
    std::optional<HttpFailure> failure;

private:
    template <class T>
    void set(CURLoption option, T value) {
        if (curl_easy_setopt(easy_.get(), option, value) == CURLE_OUT_OF_MEMORY) throw std::bad_alloc();
    }

    // T must be the exact type that curl writes for this item. The value stays zero if curl has
    // none.
    template <class T>
    T get(CURLINFO info) const {
        T value{};
        curl_easy_getinfo(easy_.get(), info, &value);
        return value;
    }

    // Sets up one hop and runs again for each redirect. What belongs to a single head is reset;
    // the count of redirects and the start time carry on.
    void begin() {
        // Frees the handle of the hop before, which must already be out of the multi handle, and
        // does so before setHeaders replaces the list it points to.
        easy_.reset(orThrow(curl_easy_init()));
        hasWholeHead_ = false;
        headers_.clear();
        set(CURLOPT_URL, request_.url.c_str());
        set(CURLOPT_NOBODY, long{request_.method == HttpRequest::Method::Head});
        set(CURLOPT_PROTOCOLS_STR, "http,https");
        set(CURLOPT_HTTP_VERSION, long{CURL_HTTP_VERSION_1_1});
        set(CURLOPT_NOSIGNAL, 1L);
        set(CURLOPT_BUFFERSIZE, kReceiveBufferSize);
        set(CURLOPT_LOW_SPEED_LIMIT, request_.lowestSpeed.bytesPerSecond);
        set(CURLOPT_LOW_SPEED_TIME, static_cast<long>(request_.lowestSpeed.window.count()));
        set(CURLOPT_OPENSOCKETFUNCTION, &openSocket);
        set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
        set(CURLOPT_HEADERFUNCTION, &Transfer::onHeadLine);
        set(CURLOPT_HEADERDATA, this);
        set(CURLOPT_WRITEFUNCTION, &Transfer::onBody);
        set(CURLOPT_WRITEDATA, this);
        // curl copies these strings, so they need not outlive the block.
        if (const auto trusted = settings::trustedCertificatesFile()) {
            set(CURLOPT_CAINFO, trusted->c_str());
            set(CURLOPT_PROXY_CAINFO, trusted->c_str());
        }
        setProxy();
        setHeaders();
        if (curl_multi_add_handle(multi_, easy_.get()) != CURLM_OK) throw std::bad_alloc();
    }

    // Empty texts keep curl from consulting the environment itself.
    void setProxy() {
        const ProxySettings& proxies = request_.proxies;
        set(CURLOPT_PROXY, (isSecure(request_.url) ? proxies.https : proxies.http).c_str());
        set(CURLOPT_NOPROXY, proxies.exceptions.c_str());
        set(CURLOPT_PROXYAUTH, CURLAUTH_ANY);
        // If either is given, both are set, so a user name with an empty password still counts.
        if (request_.proxyUserName.empty() && request_.proxyPassword.empty()) return;
        set(CURLOPT_PROXYUSERNAME, request_.proxyUserName.c_str());
        set(CURLOPT_PROXYPASSWORD, request_.proxyPassword.c_str());
    }

    // To curl, "Name:" suppresses a header of its own and "Name;" is one with an empty value.
    void setHeaders() {
        // Appending to a list that exists returns the same head, so only this first result has to
        // be stored.
        headerLines_.reset(orThrow(curl_slist_append(nullptr, "Accept:")));
        const auto add = [&](const std::string& line) {
            orThrow(curl_slist_append(headerLines_.get(), line.c_str()));
        };
        add("Proxy-Connection:");
        for (const HTTPHeader& header : request_.headers) {
            // An empty value gives "Name;", any other "Name: value". A header that does not fit
            // one line is left out.
            if (fitsOneLine(header)) add(header.name + (header.value.empty() ? ";" : ": " + header.value));
        }
        set(CURLOPT_HTTPHEADER, headerLines_.get());
    }

    // curl takes a connection that ends among the headers for a response without a body. Each line is kept
    // here, since curl's own look-up walks all of its headers again for each one.
    static size_t onHeadLine(char* data, size_t, size_t size, void* context) try {
        Transfer& self = *static_cast<Transfer*>(context);
        const std::string_view line(data, size);
        if (line.starts_with("HTTP/")) {
            // Interim replies have status lines too, so each one discards the headers gathered
            // before it.
            self.hasWholeHead_ = false;
            self.headers_.clear();
        } else if (line == "\r\n" || line == "\n") {
            // The blank line after a 100 leaves this false, and the final reply is still awaited;
            // after a 200 it becomes true.
            self.hasWholeHead_ = self.status() >= kFirstFinalStatus;
            // A redirect's head says all, and its body, which may never end, is not read.
            if (self.hasWholeHead_ && self.isRedirect()) {
                self.leftRedirectBody_ = true;
                // Taking fewer bytes than offered makes curl stop with CURLE_WRITE_ERROR, which
                // finish turns back into success by the flag.
                return 0;
            }
            self.headEnded_ = Clock::now();
        } else if (!self.hasWholeHead_) {  // after it come the trailers
            self.keepHeader(line);
        }
        return size;
    } catch (const std::bad_alloc&) {
        // No exception may pass through curl's C code, so want of memory ends the transfer as an
        // error instead.
        return CURL_WRITEFUNC_ERROR;
    }

    // A line that begins with a blank continues the one before it.
    void keepHeader(std::string_view line) {
        constexpr std::string_view kBlanks = " \t\r\n";
        const size_t first = line.find_first_not_of(kBlanks);
        if (first == line.npos) return;
        const std::string_view text = line.substr(first, line.find_last_not_of(kBlanks) + 1 - first);
        // A continuation is joined to the last value with one space, and dropped if no header came
        // before it.
        if (first > 0) {
            if (!headers_.empty()) headers_.back().value.append(" ").append(text);
            return;
        }
        const size_t colon = text.find(':');
        if (colon == 0 || colon == text.npos) return;
        // For "ETag:  abc" the colon is at 4 and the value starts at 7. With nothing after the
        // colon the search gives npos, which min turns into the end of the text, so the value is
        // empty.
        const size_t value = std::min(text.find_first_not_of(kBlanks, colon + 1), text.size());
        headers_.push_back({lowerCase(std::string(text.substr(0, colon))), std::string(text.substr(value))});
    }

    static size_t onBody(char* data, size_t, size_t size, void* context) try {
        Transfer& self = *static_cast<Transfer*>(context);
        // The first piece of body makes the response available, so a caller can see the status
        // before it reads on.
        if (!self.response) {
            if (self.isRedirect()) return size;
            self.response = self.readResponse();
        }
        if (self.room_.empty()) {
            self.paused_ = true;
            self.pausedSince_ = Clock::now();
            // curl keeps this piece and offers it again after the pause, so it is not counted yet.
            return CURL_WRITEFUNC_PAUSE;
        }
        self.bodyBytes_ += size;
        std::string_view bytes(data, size);
        bytes.remove_prefix(self.deliver(bytes));
        // A piece is taken whole: with 10000 bytes of room, 16000 bytes leave 6000 here for the
        // next receive, and a further piece causes the pause.
        self.unread_ += bytes;
        return size;
    } catch (const std::bad_alloc&) {
        return CURL_WRITEFUNC_ERROR;
    }

    size_t deliver(std::string_view bytes) {
        const size_t count = bytes.copy(room_.data(), room_.size());
        room_ = room_.subspan(count);
        return count;
    }

    void advance() {
        int count = 0;
        // Does what can be done without waiting. Only one easy handle is in the multi handle at a
        // time, so one message is all there is to read.
        if (curl_multi_perform(multi_, &count) != CURLM_OK) return finish(CURLE_FAILED_INIT);
        // The result is passed by value, since the message does not survive the removal of the
        // handle on a redirect.
        if (const CURLMsg* message = curl_multi_info_read(multi_, &count)) finish(message->data.result);
    }

    // Whether the response has not come within its limit, or its body is slower than the lowest speed on
    // average. curl's own check covers the last window only.
    bool isOverdue() const {
        const Clock::time_point now = Clock::now();
        // The start is that of the first hop, so the limit covers all redirects together. A limit
        // of 0 switches it off.
        if (!hasWholeHead_)
            return request_.responseLimit.count() > 0 && now - started_ >= request_.responseLimit;
        const LowestSpeed& lowest = request_.lowestSpeed;
        // Time spent waiting for the reader is taken out.
        const Clock::duration timed = now - headEnded_ - pausedFor_;
        if (lowest.bytesPerSecond <= 0 || lowest.window.count() <= 0 || timed < lowest.window) return false;
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timed).count();
        // At a lowest speed of 1000 bytes per second, 45.9 timed seconds count as 45 and call for
        // 45000 bytes.
        return bodyBytes_ < static_cast<uint64_t>(lowest.bytesPerSecond) * static_cast<uint64_t>(seconds);
    }

    // Up to `timeout`, but no later than the response is due.
    std::chrono::milliseconds pollTime(std::chrono::milliseconds timeout) const {
        if (hasWholeHead_ || request_.responseLimit.count() <= 0) return timeout;
        // Rounding up turns a rest of 0.4 ms into a wait of 1 ms, where 0 would make the caller
        // spin. The clamp below needs a timeout that is not negative.
        const auto due =
            std::chrono::ceil<std::chrono::milliseconds>(started_ + request_.responseLimit - Clock::now());
        return std::clamp(due, std::chrono::milliseconds(0), timeout);
    }

    // A response that was already handed out stays, so a slow body leaves both a response and a
    // failure.
    void timeOut() {
        done_ = true;
        const std::string address = "'" + printableAddress(request_.url) + "'";
        failure = {Kind::Socket, ETIMEDOUT,
                   hasWholeHead_ ? "The transfer from " + address + " is slower than the lowest speed"
                                 : "The response of " + address + " did not come in time"};
    }

    // Settles the end of one hop: corrects curl's verdict, then either begins the next hop or sets
    // done_ with a response or a failure. It is called outside curl's callbacks, as the removal of
    // a handle requires.
    void finish(CURLcode result) {
        // The head of a redirect ended the transfer on purpose.
        if (result == CURLE_WRITE_ERROR && std::exchange(leftRedirectBody_, false)) result = CURLE_OK;
        // curl reads a version of many digits, which is no HTTP, as a status of any value.
        if (result == CURLE_OK && (status() < kFirstStatus || status() > kLastStatus)) {
            result = CURLE_WEIRD_SERVER_REPLY;
        }
        // A head that broke off is thus reported as Dropped, not as an empty success.
        if (result == CURLE_OK && !hasWholeHead_) result = CURLE_PARTIAL_FILE;
        if (result == CURLE_OK && isRedirect()) {
            // The twentieth redirect is still followed; the twenty-first ends as RedirectLoop.
            if (++redirects_ > kMaxRedirects) return finish(CURLE_TOO_MANY_REDIRECTS);
            // Without a Location there is neither a new hop nor a refusal, and the redirect itself
            // becomes the response below.
            if (followRedirect()) return;
            if (refusedRedirect_) {
                done_ = true;
                failure = {Kind::RefusedRedirect, 0,
                           "The server at '" + printableAddress(request_.url) + "' redirects to '" +
                               printableAddress(refusedRedirect_->target) + "', which " +
                               refusedRedirect_->reason};
                return;
            }
        }
        if (result == CURLE_OK && paused_) result = CURLE_PARTIAL_FILE;  // the bytes held back are lost
        done_ = true;
        // A proxy that refuses the tunnel has answered, so its status is handed on as a response
        // although curl reports an error: 403 stays 403, and 401 becomes 407.
        if (const auto tunnel = static_cast<int>(get<long>(CURLINFO_HTTP_CONNECTCODE)); tunnel >= 300) {
            response = {tunnel == kUnauthorized ? kProxyAuthenticationRequired : tunnel, {}, request_.url};
        } else if (result != CURLE_OK) {
            failure = failureOf(result);
        } else if (!response) {
            // Replies without a body, as to a HEAD request, never reach onBody and get their
            // response here.
            response = readResponse();
        }
    }

    int status() const { return static_cast<int>(get<long>(CURLINFO_RESPONSE_CODE)); }

    bool isRedirect() const { return std::ranges::count(kRedirectStatuses, status()) > 0; }

    // Begins the next hop and returns true, or returns false with refusedRedirect_ set if the
    // target is unacceptable. An empty or missing Location sets nothing.
    bool followRedirect() {
        const std::string given = responseHeader("location").value_or("");
        if (std::ranges::any_of(given, isControl)) {
            refusedRedirect_ = {given, "holds a control character"};
            return false;
        }
        if (given.empty()) return false;
        const std::optional<std::string> resolved = resolve(request_.url, given);
        if (!resolved) {
            refusedRedirect_ = {given, "is no address that can be fetched"};
            return false;
        }
        const std::string& target = *resolved;
        const std::string origin = originOf(target);
        // The origin is in lower case, so the scheme is recognised in any spelling.
        if (!origin.starts_with("http://") && !origin.starts_with("https://")) {
            refusedRedirect_ = {target, "is neither http nor https"};
            return false;
        }
        // What was sent in private is never sent again in the clear.
        if (isSecure(request_.url) && !isSecure(target)) {
            refusedRedirect_ = {target, "is not https"};
            return false;
        }

        // Has to come before the address is replaced. Another port or scheme is another origin
        // too, and the headers do not return if a later redirect leads back.
        if (origin != originOf(request_.url)) std::erase_if(request_.headers, isCredential);
        request_.url = target;
        curl_multi_remove_handle(multi_, easy_.get());
        begin();
        return true;
    }

    HttpResponse readResponse() const {
        HttpResponse read{status(), headers_, request_.url};
        // Some proxies turn down a wrong password with 401. Repeating their own challenge gives them away.
        curl_header* challenge = nullptr;
        if (read.status == kUnauthorized &&
            curl_easy_header(easy_.get(), "Proxy-Authenticate", 0, CURLH_HEADER, 0, &challenge) ==
                CURLHE_OK &&
            read.header("www-authenticate") == challenge->value) {
            read.status = kProxyAuthenticationRequired;
        }
        return read;
    }

    std::optional<std::string> responseHeader(std::string_view lowerCaseName) const {
        const auto found = std::ranges::find(headers_, lowerCaseName, &HTTPHeader::name);
        if (found == headers_.end()) return std::nullopt;
        return found->value;
    }

    HttpFailure failureOf(CURLcode result) const {
        const std::string text = curl_easy_strerror(result);
        // Reported like the timeouts found by isOverdue, so callers see one form for both.
        if (result == CURLE_OPERATION_TIMEDOUT) return {Kind::Socket, ETIMEDOUT, text};
        if (result == CURLE_URL_MALFORMAT) {
            return {Kind::BadUrl, result,
                    "The address '" + printableAddress(request_.url) + "' cannot be fetched: " + text};
        }

        const auto* known = std::ranges::find(kFailureKinds, result, &std::pair<CURLcode, Kind>::first);
        const Kind kind = known == std::end(kFailureKinds) ? Kind::Other : known->second;
        if (kind == Kind::HostNotFound) {
            return {kind, result,
                    "The name '" + printableAddress(hostOf(request_.url)) + "' did not resolve"};
        }
        // errno may be left over from an address that was tried before the one that connected.
        const auto error = static_cast<int>(get<long>(CURLINFO_OS_ERRNO));
        // For a failed connection any system error is taken, such as ECONNREFUSED. For one that
        // had been made, only a reset or timeout is believed, and only where curl's code also
        // speaks of a break. The failure then carries errno instead of curl's code.
        const bool brokeOff = error == ECONNRESET || error == ETIMEDOUT;
        if (result == CURLE_COULDNT_CONNECT
                ? error != 0
                : brokeOff && (kind == Kind::Dropped || result == CURLE_SSL_CONNECT_ERROR)) {
            return {Kind::Socket, error, text};
        }
        return {kind, result, text};
    }

    struct RefusedRedirect {
        std::string target;
        std::string reason;  // what follows "which"
    };

    // Borrowed from the pool.
    CURLM* const multi_;
    HttpRequest request_;
    // Declared before easy_ and so destroyed after it, because curl uses the list without copying
    // it.
    Handle<curl_slist, curl_slist_free_all> headerLines_;
    Handle<CURL, curl_easy_cleanup> easy_;
    int redirects_ = 0;
    // Tells a refused redirect from one that merely names no target.
    std::optional<RefusedRedirect> refusedRedirect_;
    std::vector<HTTPHeader> headers_;  // of the response that is arriving
    bool hasWholeHead_ = false;
    // Tells the intended stop after a redirect's head from a real write error.
    bool leftRedirectBody_ = false;
    bool done_ = false;
    bool paused_ = false;  // for want of room

    // For the limits on the response and on its body.
    const Clock::time_point started_ = Clock::now();
    // Meaningful only once hasWholeHead_ is true.
    Clock::time_point headEnded_;
    Clock::time_point pausedSince_;
    Clock::duration pausedFor_{};
    uint64_t bodyBytes_ = 0;

    std::span<char> room_;  // what is left of the caller's buffer
    std::string unread_;    // the end of the piece that filled it
};

bool isCredentialHeader(std::string_view name) {
    return std::ranges::count(kCredentialHeaders, lowerCase(std::string(name))) > 0;
}

bool isSecretName(std::string_view name) {
    constexpr std::array kProxyCredentials = {"proxyusername"sv, "proxypassword"sv};
    const std::string lower = lowerCase(std::string(name));
    // The header check ignores case by itself; the names of the proxy credentials are compared in
    // the lowered form.
    return isCredentialHeader(lower) || std::ranges::count(kProxyCredentials, lower) > 0;
}

ProxySettings ProxySettings::current() {
    // A missing setting becomes an empty text, which setProxy passes on as no proxy.
    return {settings::httpProxy().value_or(""), settings::httpsProxy().value_or(""),
            settings::proxyExceptions().value_or("")};
}

std::optional<std::string> HttpResponse::header(std::string_view lowerCaseName) const {
    // Stored names are in lower case, so the name asked for must be too. Of several headers with
    // one name, the first is given.
    const auto found = std::ranges::find(headers, lowerCaseName, &HTTPHeader::name);
    if (found == headers.end()) return std::nullopt;
    return found->value;
}

// Defined here, where Pool and Transfer are complete types and can be destroyed.
HttpConnection::HttpConnection() = default;
HttpConnection::~HttpConnection() = default;

void HttpConnection::send(HttpRequest request) {
    // The old transfer leaves the multi handle before the new one enters, while the pool and its
    // open connections stay.
    abandon();
    if (!pool_) pool_ = std::make_unique<Pool>();
    transfer_ = std::make_unique<Transfer>(pool_->multi.get(), std::move(request));
}

void HttpConnection::abandon() {
    // After this, nothing may be received or asked until the next send.
    transfer_.reset();
}

size_t HttpConnection::receive(std::span<char> buffer, std::chrono::milliseconds timeout) {
    return transfer_->receive(buffer, timeout);
}

void HttpConnection::wake() {
    // Ends the wait within receive early, also from another thread. The pool exists only after the
    // first send.
    curl_multi_wakeup(pool_->multi.get());
}

const std::optional<HttpResponse>& HttpConnection::response() const {
    // The reference holds until the next send or abandon.
    return transfer_->response;
}

bool HttpConnection::ended() const {
    return transfer_->ended();
}

const std::optional<HttpFailure>& HttpConnection::failure() const {
    return transfer_->failure;
}

std::optional<time_t> parseHttpDate(const std::string& text) {
    const time_t date = curl_getdate(text.c_str(), nullptr);
    // curl reports an unreadable date as -1.
    if (date == -1) return std::nullopt;
    return date;
}

}  // namespace platform
