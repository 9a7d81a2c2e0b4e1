#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/loopback.h"
#include "tests/support/scratch_root.h"

namespace test {

// A real nginx that serves a folder over http and https. Below "no-ranges/" it serves the same files but
// ignores Range. Its ETags are made of a file's size and the second of its last change.
class Nginx {
public:
    struct Request {
        std::string method;
        std::string target;
        int status = 0;
        uint64_t bodyBytes = 0;
        int connection = 0;
    };

    // `directives` go into the server block: "limit_rate 1m;", "location = /old { return 302 /new; }".
    explicit Nginx(const std::string& folder, const std::string& directives = "");

    // `path` has no leading "/".
    std::string url(std::string_view path = "") const;
    std::string httpsUrl(std::string_view path = "") const;

    // Self-signed: name it in SSL_CERT_FILE to have it trusted.
    std::string certificateFile() const { return home_.path() + "/certificate.pem"; }

    // The answered requests. One appears just after its last byte was sent.
    std::vector<Request> requests() const;

    // Kills the server, and starts it again on the same ports.
    void stop() { process_.reset(); }
    void start();

private:
    ScratchFolder home_;
    ReservedPort httpPort_;
    ReservedPort httpsPort_;
    std::optional<ServerProcess> process_;
};

}  // namespace test
