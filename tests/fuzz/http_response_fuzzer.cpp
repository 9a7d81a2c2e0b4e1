// What a server answers, read from a loopback socket by the connection and by the download engine on it.
//
// The first byte chooses the reader; the rest is sent to every request as it stands. Unless the answer cannot
// redirect, the server is also the proxy, so that no redirect leaves the loopback.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <thread>
#include <tuple>

#include "download/engine/http_downloader.h"
#include "fuzzer.h"
#include "platform/http.h"

namespace {

using namespace std::chrono_literals;

// Answers each connection with the current input once its request head has arrived, then closes it.
class LoopbackServer {
public:
    // Port 0 lets the kernel pick a free port, and getsockname writes the choice back into
    // `address`. The thread starts last, when the socket listens and the address is set. It is
    // detached and uses this object for good, so the object must never be destroyed.
    LoopbackServer() {
        sockaddr_in address{
            .sin_family = AF_INET, .sin_port = 0, .sin_addr = {htonl(INADDR_LOOPBACK)}, .sin_zero = {}};
        socklen_t size = sizeof address;
        fuzz::require(socket_ >= 0 && bind(socket_, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
                      listen(socket_, 16) == 0 &&
                      getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &size) == 0);
        address_ = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
        std::thread([this] { serve(); }).detach();
    }

    const std::string& address() const { return address_; }

    // Call this before a request is made: the server thread copies the reply once a request head
    // is in. The lock keeps that copy from meeting a half-written string.
    void answerWith(std::string_view reply) {
        const std::lock_guard lock(mutex_);
        reply_ = reply;
    }

private:
    void serve() {
        while (true) {
            const int client = accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            // One thread serves all connections in turn, so a client that sends nothing may hold
            // up the others for only a second per read.
            const timeval patience{.tv_sec = 1, .tv_usec = 0};
            setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
            if (readHead(client)) sendReply(client);
            shutdown(client, SHUT_WR);
            close(client);
        }
    }

    // A head is complete at its blank line, or is taken as complete at 65536 bytes. The search
    // covers all that has arrived, because the four bytes may be split between two reads. A client
    // that closes or stays silent too long gets false, and no reply.
    static bool readHead(int client) {
        std::string head;
        std::array<char, 4096> buffer{};
        while (head.find("\r\n\r\n") == head.npos && head.size() < 65536) {
            const ssize_t count = recv(client, buffer.data(), buffer.size(), 0);
            if (count <= 0) return false;
            head.append(buffer.data(), static_cast<size_t>(count));
        }
        return true;
    }

    void sendReply(int client) {
        std::string reply;
        {
            // The lock is held for the copy alone, so a slow client does not block `answerWith`.
            const std::lock_guard lock(mutex_);
            reply = reply_;
        }
        for (std::string_view rest = reply; !rest.empty();) {
            // A send may take only part of the rest, hence the loop. A reader may also hang up
            // early, and MSG_NOSIGNAL turns that into an error where SIGPIPE would end the
            // process.
            const ssize_t count = send(client, rest.data(), rest.size(), MSG_NOSIGNAL);
            if (count <= 0) return;
            rest.remove_prefix(static_cast<size_t>(count));
        }
    }

    const int socket_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    std::string address_;
    std::mutex mutex_;
    std::string reply_;
};

LoopbackServer& server() {
    static LoopbackServer* const running = new LoopbackServer;  // its thread outlives every input
    return *running;
}

// Finds the word anywhere and in any case, even in a body. A false match only means that the proxy
// is used without need, while a missed one could let a redirect out.
bool mayRedirect(std::string_view reply) {
    std::string lower(reply);
    std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower.find("location") != lower.npos;
}

platform::ProxySettings proxies(std::string_view reply) {
    if (!mayRedirect(reply)) return {};
    return {server().address(), server().address(), ""};
}

// The bytes that arrive are never more than were sent.
void readWithConnection(std::string_view reply, size_t bufferSize, bool withCredentials) {
    platform::HttpRequest request;
    request.url = server().address() + "/file";
    request.proxies = proxies(reply);
    if (withCredentials) {
        request.proxyUserName = "user";
        request.proxyPassword = "secret";
    }
    platform::HttpConnection connection;
    connection.send(std::move(request));

    std::string buffer(bufferSize, '\0');
    size_t received = 0;
    while (!connection.ended()) {
        received += connection.receive(buffer, 100ms);
        fuzz::require(received <= reply.size());
    }
    // A response is known from its body's first byte, and a failure may follow it.
    fuzz::require(connection.failure() || connection.response());
    if (const auto& response = connection.response()) {
        // Without a failure the status must be a final one, so an interim answer such as 100 does
        // not count as the response.
        fuzz::require(connection.failure() || (response->status >= 200 && response->status <= 999));
        if (const auto date = response->header("date")) std::ignore = platform::parseHttpDate(*date);
    }
}

void readWithDownloadEngine(std::string_view reply) {
    dav::HttpSession session;
    session.timings.retryDelay = 0ms;
    session.proxies = proxies(reply);
    DLEInputStruct input;
    input.serverURL = server().address() + "/package.zip";
    fuzz::require(session.preferences.fill(input));

    dav::HttpDownloader http;
    http.initialize(session);
    const std::optional<uint64_t> size = http.getRemoteFileSize();
    // Exactly one of the two must be there: a size without an error, or an error that explains the
    // missing size.
    fuzz::require(size.has_value() != http.getErrorInfo().has_value());
    if (!size) return;

    const bool ranges = *size > 0 && http.isByteRangeSupported(*size);
    // At most the first 4096 bytes are asked for: a size of 10000 gives 0 to 4095, a size of 10
    // gives 0 to 9. For size 0 the subtraction wraps round, but `ranges` is then false and `last`
    // is not used.
    const uint64_t last = std::min<uint64_t>(*size, 4096) - 1;
    if (ranges ? !http.openRangeRequest(0, last, *size) : !http.openRequest(*size)) return;

    std::array<char, 1024> buffer{};
    size_t received = 0;
    for (size_t count = 0; http.readData(buffer, count) == dav::HttpDownloader::ReadResult::Data;) {
        received += count;
        fuzz::require(count <= buffer.size() && received <= reply.size());
    }
}

}  // namespace

void fuzz::run(std::string_view input) {
    if (input.empty()) return;
    const auto choice = static_cast<unsigned char>(input.front());
    const std::string_view reply = input.substr(1);
    server().answerWith(reply);
    if (choice & 1) {
        readWithDownloadEngine(reply);
    } else {
        // Bit 1 adds the credentials, and the upper six bits choose a buffer of 1 to 4096 bytes.
        // The remainder is taken before the shift: 50 gives 12, so 4096 bytes with credentials,
        // and 54 gives 13 % 13 = 0, so one byte.
        readWithConnection(reply, size_t{1} << (choice >> 2) % 13, (choice & 2) != 0);
    }
}
