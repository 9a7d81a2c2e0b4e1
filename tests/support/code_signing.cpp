/*
 * Makes test certificates and signatures by running the openssl tool. The constructor leaves a key
 * and a certificate on disk, and sign reads them back, so those files and the issuer's certificate
 * must still exist then.
 */
#include "tests/support/code_signing.h"

#include <arpa/inet.h>

#include <cstdint>
#include <fstream>

#include "tests/support/processes.h"

namespace test {

Certificate::Certificate(std::string path, const std::string& commonName, const Certificate* issuer,
                         const std::string& extension)
    : path_(std::move(path)), issuerPemFile_(issuer ? issuer->pemFile() : "") {
    // With -noenc the key has no passphrase, so nothing prompts for one here or in sign.
    std::string command =
        "openssl req -x509 -config /dev/null -newkey ec -pkeyopt ec_paramgen_curve:P-256 -noenc";
    command += " -utf8 -subj " + shellWord("/CN=" + commonName) + " -addext " + shellWord(extension);
    command += " -keyout " + shellWord(path_ + ".key") + " -out " + shellWord(pemFile());
    if (issuer) {
        command += " -CA " + shellWord(issuerPemFile_) + " -CAkey " + shellWord(issuer->path_ + ".key");
    }
    shell(command + " 2>&1");
}

void Certificate::sign(const std::string& file) const {
    std::string command = "openssl cms -sign -binary -outform DER -in " + shellWord(file);
    command += " -signer " + shellWord(pemFile()) + " -inkey " + shellWord(path_ + ".key");
    if (!issuerPemFile_.empty()) command += " -certfile " + shellWord(issuerPemFile_);
    // Made before the file is opened for appending, so it covers only the earlier content. A
    // reader works back from the end: marker line, four-byte big-endian size, eight description
    // bytes, signature.
    const std::string signature = shell(command);

    constexpr char kCmsDescription[8] = {0, 0, 2};
    const uint32_t size = htonl(static_cast<uint32_t>(signature.size()));
    std::ofstream output(file, std::ios::binary | std::ios::app);
    output << signature;
    output.write(kCmsDescription, sizeof kCmsDescription)
        .write(reinterpret_cast<const char*>(&size), sizeof size);
    output << "~Module signature appended~\n";
}

}  // namespace test
