#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/processes.h"

namespace test {

// A host name that fails to resolve without a question to any name server: its first label is longer than
// a name may hold.
inline const std::string kUnresolvableHost = std::string(64, 'x') + ".invalid";

// A port of 127.0.0.1 that the system gives to nobody else while this object lives. A server that asks for it
// by number (with SO_REUSEADDR) gets it; until one does, connections are refused.
class ReservedPort {
public:
    ReservedPort();
    ReservedPort(const ReservedPort&) = delete;
    ReservedPort& operator=(const ReservedPort&) = delete;
    ~ReservedPort();

    // "127.0.0.1:PORT"
    std::string address() const { return "127.0.0.1:" + std::to_string(number_); }
    uint16_t number() const { return number_; }
    int socket() const { return socket_; }

    bool acceptsConnections() const;

private:
    int socket_;
    uint16_t number_ = 0;
};

// A server program in the foreground, its output in `outputFile`. The constructor returns once it listens on
// `port`, and throws if it does not. It dies with this object or with the thread that made it.
class ServerProcess {
public:
    ServerProcess(const std::vector<std::string>& command, const std::string& outputFile,
                  const ReservedPort& port);

private:
    ChildProcess process_;
};

}  // namespace test
