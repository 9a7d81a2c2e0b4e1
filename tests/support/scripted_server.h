#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/support/loopback.h"

namespace test {

struct HttpRequest {
    struct Range {
        uint64_t first = 0;
        uint64_t last = 0;
    };

    std::string method;
    std::string target;                          // as sent, with its leading "/"
    std::map<std::string, std::string> headers;  // by lower-case name
    std::optional<Range> range;

    // Whether this asks for a file's content: a GET other than the two-byte test for range support.
    bool wantsContent() const { return method == "GET" && !(range && range->last == range->first + 1); }
};

struct HttpReply {
    enum class Framing { ContentLength, Chunked, UntilClose };
    enum class Fault {
        None,
        Close,  // ends the connection in good order
        Reset,
        Stall,  // goes silent until `ScriptedServer::release`, then sends the rest
        Drip,   // sends the rest a byte at a time, `kDripInterval` apart, while the client listens
    };
    static constexpr std::chrono::milliseconds kDripInterval{20};

    // The body is sent this many times over, which costs the server no memory.
    static constexpr size_t kEndless = SIZE_MAX;

    int status = 200;
    std::multimap<std::string, std::string> headers = {};
    std::string body = {};
    size_t repeats = 1;  // with kEndless, until the client goes, and with a framing other than ContentLength
    Framing framing = Framing::ContentLength;

    // Strikes after that many bytes of the body, or else before the status line.
    Fault fault = Fault::None;
    std::optional<size_t> faultAfter = {};

    // Sent in place of everything else, after which the connection ends; with Stall, once it is released.
    std::optional<std::string> raw = {};
};

// An HTTP server inside the test, for the faults that a real one cannot be made to show. It serves a folder
// correctly, with ranges and with ETags that follow every change, until a script alters its replies:
//
//     server.script([](const HttpRequest& request, HttpReply& reply) {
//         if (request.wantsContent()) reply = {.status = 503};
//     });
class ScriptedServer {
public:
    // Scripts run one at a time, so they may keep state, and must not call the server.
    using Script = std::function<void(const HttpRequest&, HttpReply&)>;

    explicit ScriptedServer(std::string folder);
    ~ScriptedServer();

    // `path` has no leading "/".
    std::string url(std::string_view path = "") const;

    // Replaces the script; null ends the faults. The old one is not running when this returns.
    void script(Script script);

    // How many replies are stalled now, and letting them go on.
    int stalled() const { return stalled_; }
    void release() { ++releases_; }

    // A request appears before it is answered.
    std::vector<HttpRequest> requests() const;

private:
    void acceptConnections();
    void serve(int client);
    HttpReply replyTo(const HttpRequest& request);
    bool send(int client, const HttpRequest& request, const HttpReply& reply);
    bool survives(int client, HttpReply::Fault fault);

    const std::string folder_;
    ReservedPort port_;
    std::atomic<int> stalled_ = 0;
    std::atomic<int> releases_ = 0;

    mutable std::mutex mutex_;
    Script script_;
    std::vector<HttpRequest> requests_;
    std::vector<int> clients_;

    std::thread acceptor_;
};

}  // namespace test
