#pragma once

#include <string>

namespace test {

// A certificate with its key, made by the openssl tool. The files are `path` + ".pem" and ".key".
class Certificate {
public:
    // Self-signed unless it has an issuer. `extension` is in the tool's notation; without one it can issue.
    Certificate(std::string path, const std::string& commonName, const Certificate* issuer = nullptr,
                const std::string& extension = "basicConstraints=CA:TRUE");

    // For NBTAV_SIGNING_ROOTS.
    std::string pemFile() const { return path_ + ".pem"; }

    // Appends a code signature that encloses this certificate and its issuer.
    void sign(const std::string& file) const;

private:
    std::string path_;
    std::string issuerPemFile_;
};

}  // namespace test
