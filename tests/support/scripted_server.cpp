/*
 * Answers HTTP/1.1 requests from a folder on a loopback port and lets a script spoil the replies.
 * An acceptor thread starts one task for each connection; each task reads a request, builds the
 * correct reply from the file, passes it through the script and sends it with whatever fault it
 * then carries. A single mutex guards the script, the recorded requests and the list of open
 * clients, while stalls are counted in atomics so that tests can watch and end them without it. A
 * false result from a sending step travels up to `serve`, which closes the connection.
 */
#include "tests/support/scripted_server.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <fstream>
#include <future>
#include <list>
#include <sstream>

namespace test {
namespace {

using std::to_string;

// A send may take only part of the bytes, so this loops. MSG_NOSIGNAL turns a client that has gone
// into a false result, where SIGPIPE would end the whole test process.
bool sendAll(int client, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t sent = TEMP_FAILURE_RETRY(send(client, bytes.data(), bytes.size(), MSG_NOSIGNAL));
        if (sent < 0) return false;
        bytes.remove_prefix(sent);
    }
    return true;
}

// Reads until the bytes so far end with a blank line, so it suits clients that send no body and
// wait for each reply. Null means that the client closed or the connection failed.
std::optional<HttpRequest> receiveRequest(int client) {
    std::string head;
    while (!head.ends_with("\r\n\r\n")) {
        char chunk[4096];
        const ssize_t count = TEMP_FAILURE_RETRY(recv(client, chunk, sizeof chunk, 0));
        if (count <= 0) return std::nullopt;
        head.append(chunk, count);
    }

    HttpRequest request;
    std::istringstream lines(head);
    std::string line;
    std::getline(lines >> request.method >> request.target, line);
    // getline leaves the "\r" on each line, so a lone "\r" ends the headers, and the value is cut
    // one character short: "Range: bytes=0-1\r" gives "range" and "bytes=0-1".
    while (std::getline(lines, line) && line != "\r") {
        std::string name = line.substr(0, line.find(':'));
        std::ranges::transform(name, name.begin(), [](unsigned char c) { return std::tolower(c); });
        const size_t value = line.find_first_not_of(' ', name.size() + 1);
        request.headers[name] = line.substr(value, line.size() - 1 - value);
    }

    // Both ends must be present. "bytes=5-" fills only one number, so `range` stays empty and the
    // whole file is sent with status 200.
    const auto asked = request.headers.find("range");
    if (HttpRequest::Range range;
        asked != request.headers.end() &&
        sscanf(asked->second.c_str(), "bytes=%" SCNu64 "-%" SCNu64, &range.first, &range.last) == 2) {
        request.range = range;
    }
    return request;
}

// Folders count as missing. A range must begin inside the file, so an empty file answers any range
// with 416.
HttpReply fileReply(const std::string& path, const std::optional<HttpRequest::Range>& range) {
    struct stat file {};
    if (stat(path.c_str(), &file) != 0 || !S_ISREG(file.st_mode)) return {.status = 404};
    const uint64_t size = file.st_size;
    if (range && range->first >= size) return {.status = 416};

    HttpReply reply;
    reply.headers.emplace("ETag", '"' + to_string(size) + "-" + to_string(file.st_mtim.tv_sec) + "." +
                                      to_string(file.st_mtim.tv_nsec) + '"');
    // `end` is exclusive while the header's numbers are inclusive. For a file of 10 bytes,
    // "bytes=5-100" gives first 5 and end 10, hence "bytes 5-9/10" and a body of 5 bytes.
    const uint64_t first = range ? range->first : 0;
    const uint64_t end = range ? std::min(range->last + 1, size) : size;
    if (range) {
        reply.status = 206;
        reply.headers.emplace("Content-Range",
                              "bytes " + to_string(first) + "-" + to_string(end - 1) + "/" + to_string(size));
    }
    reply.body.resize(end - first);
    std::ifstream(path).seekg(first).read(reply.body.data(), reply.body.size());
    return reply;
}

std::string headOf(const HttpReply& reply) {
    std::string head = "HTTP/1.1 " + to_string(reply.status) + " Scripted\r\n";
    for (const auto& [name, value] : reply.headers) {
        head += name + ": " + value + "\r\n";
    }
    // The length counts every repeat of the body, and is stated for HEAD too, although no body
    // follows then.
    switch (reply.framing) {
    case HttpReply::Framing::ContentLength:
        return head + "Content-Length: " + to_string(reply.body.size() * reply.repeats) + "\r\n\r\n";
    case HttpReply::Framing::Chunked:
        return head + "Transfer-Encoding: chunked\r\n\r\n";
    default:
        return head + "Connection: close\r\n\r\n";
    }
}

// Sends "hello" as "5\r\nhello\r\n" when chunked. An empty piece must not become a chunk, since a
// chunk of size 0 would end the body early.
bool sendBody(int client, std::string_view bytes, HttpReply::Framing framing) {
    if (framing != HttpReply::Framing::Chunked || bytes.empty()) return sendAll(client, bytes);
    std::ostringstream chunk;
    chunk << std::hex << bytes.size() << "\r\n" << bytes << "\r\n";
    return sendAll(client, chunk.view());
}

// Also serves as the pause between dripped bytes: poll returns 0 only after the full wait without
// a hang-up. An error counts as a hang-up.
bool hasHungUp(int client, std::chrono::milliseconds wait) {
    pollfd hangUp{.fd = client, .events = POLLRDHUP, .revents = 0};
    return poll(&hangUp, 1, static_cast<int>(wait.count())) != 0;
}

bool drip(int client, std::string_view bytes, HttpReply::Framing framing) {
    for (; !bytes.empty(); bytes.remove_prefix(1)) {
        if (!sendBody(client, bytes.substr(0, 1), framing) || hasHungUp(client, HttpReply::kDripInterval)) {
            return false;
        }
    }
    return true;
}

}  // namespace

ScriptedServer::ScriptedServer(std::string folder) : folder_(std::move(folder)) {
    if (listen(port_.socket(), SOMAXCONN) != 0) {
        throw std::system_error(errno, std::generic_category(), "listen");
    }
    acceptor_ = std::thread(&ScriptedServer::acceptConnections, this);
}

// Shutting down the listening socket makes the blocked accept4 fail, which ends the acceptor's
// loop. The join then waits for the connections as well, so no task outlives the members it uses.
ScriptedServer::~ScriptedServer() {
    shutdown(port_.socket(), SHUT_RDWR);
    acceptor_.join();
}

std::string ScriptedServer::url(std::string_view path) const {
    return "http://" + port_.address() + "/" + std::string(path);
}

void ScriptedServer::script(Script script) {
    const std::lock_guard lock(mutex_);
    script_ = std::move(script);
}

std::vector<HttpRequest> ScriptedServer::requests() const {
    const std::lock_guard lock(mutex_);
    return requests_;
}

void ScriptedServer::acceptConnections() {
    std::list<std::future<void>> connections;
    while (true) {
        const int client = TEMP_FAILURE_RETRY(accept4(port_.socket(), nullptr, nullptr, SOCK_CLOEXEC));
        if (client < 0) break;
        // Drops finished tasks as new clients arrive. Destroying a future from std::async waits
        // for its task, so only those that are ready may go here.
        connections.remove_if([](const std::future<void>& connection) {
            return connection.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        });
        const std::lock_guard lock(mutex_);
        clients_.push_back(client);
        connections.push_back(std::async(std::launch::async, &ScriptedServer::serve, this, client));
    }

    // Wakes tasks that are blocked in recv, send or a stall. `lock` is destroyed before
    // `connections`, so the tasks can take the mutex to finish while the futures wait for them.
    const std::lock_guard lock(mutex_);
    for (const int client : clients_) {
        shutdown(client, SHUT_RDWR);
    }
}

void ScriptedServer::serve(int client) {
    // Without this, small writes could be held back and merged, and a drip would not arrive byte
    // by byte.
    const int on = 1;
    setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    while (const std::optional<HttpRequest> request = receiveRequest(client)) {
        if (!send(client, *request, replyTo(*request))) break;
    }
    // Removing and closing under one lock keeps the acceptor from shutting down a descriptor
    // number that has already been reused.
    const std::lock_guard lock(mutex_);
    std::erase(clients_, client);
    close(client);
}

HttpReply ScriptedServer::replyTo(const HttpRequest& request) {
    HttpReply reply = fileReply(folder_ + request.target.substr(0, request.target.find('?')), request.range);
    // The lock covers the script's call, which is why scripts run singly and why one that called
    // `requests` would deadlock. The request is recorded first, so a script can already count on
    // it being there.
    const std::lock_guard lock(mutex_);
    requests_.push_back(request);
    if (script_) script_(request, reply);
    return reply;
}

// False when the connection is to end.
bool ScriptedServer::send(int client, const HttpRequest& request, const HttpReply& reply) {
    if (reply.raw) {
        if (sendAll(client, *reply.raw) && reply.fault == HttpReply::Fault::Stall)
            survives(client, reply.fault);
        return false;
    }
    const bool drips = reply.fault == HttpReply::Fault::Drip;
    // Without `faultAfter` the fault strikes before the status line. A drip is left out because it
    // needs the head sent first.
    if (!reply.faultAfter && !drips && !survives(client, reply.fault)) return false;
    if (!sendAll(client, headOf(reply))) return false;

    if (request.method != "HEAD") {
        const std::string_view body = reply.body;
        // With a body of 100 bytes and `faultAfter` 40, 40 bytes go out, the fault strikes, and 60
        // follow if the connection survives. A position past the end is cut to the body's size.
        const size_t before = std::min(reply.faultAfter.value_or(drips ? 0 : body.size()), body.size());
        if (!sendBody(client, body.substr(0, before), reply.framing)) return false;
        if (drips) {
            if (!drip(client, body.substr(before), reply.framing)) return false;
        } else {
            if (reply.faultAfter && !survives(client, reply.fault)) return false;
            if (!sendBody(client, body.substr(before), reply.framing)) return false;
        }
        for (size_t copy = 1; copy < reply.repeats; ++copy) {
            if (!sendBody(client, body, reply.framing)) return false;
        }
        if (reply.framing == HttpReply::Framing::Chunked) return sendAll(client, "0\r\n\r\n");
    }
    return reply.framing != HttpReply::Framing::UntilClose;
}

// Carries out a fault and tells whether sending may go on. For Reset it only prepares the socket:
// with a linger time of 0, the later close in `serve` sends a reset.
bool ScriptedServer::survives(int client, HttpReply::Fault fault) {
    if (fault == HttpReply::Fault::Reset) {
        const linger abortive{.l_onoff = 1, .l_linger = 0};
        setsockopt(client, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    }
    if (fault != HttpReply::Fault::Stall) return fault == HttpReply::Fault::None;

    // Waits for the counter to change from its value at the start, so a release given before the
    // stall has no effect on it, and one release frees all replies stalled at that time. A
    // hang-up, including the server's own shutdown, ends the wait with false.
    const int releases = releases_;
    ++stalled_;
    pollfd hangUp{.fd = client, .events = POLLRDHUP, .revents = 0};
    while (releases_ == releases && poll(&hangUp, 1, 2) <= 0) {
    }
    --stalled_;
    return hangUp.revents == 0;
}

}  // namespace test
