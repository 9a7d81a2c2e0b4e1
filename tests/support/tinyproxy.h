#pragma once

#include <optional>
#include <string>

#include "tests/support/loopback.h"
#include "tests/support/scratch_root.h"

namespace test {

// A real tinyproxy. Name its `url` in http_proxy or https_proxy.
class Tinyproxy {
public:
    // With a user, it asks for Basic authentication. Both texts are of letters and digits.
    explicit Tinyproxy(const std::string& user = "", const std::string& password = "");

    std::string url() const { return "http://" + port_.address(); }

    // Holds the first line of every request.
    std::string log() const;

private:
    ScratchFolder home_;
    ReservedPort port_;
    std::optional<ServerProcess> process_;
};

}  // namespace test
