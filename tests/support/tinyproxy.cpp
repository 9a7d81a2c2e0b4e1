/*
 * Starts a tinyproxy on a reserved loopback port with a configuration written to a scratch folder.
 */
#include "tests/support/tinyproxy.h"

#include "tests/support/files.h"

namespace test {

Tinyproxy::Tinyproxy(const std::string& user, const std::string& password) {
    std::string config = "Listen 127.0.0.1\nPort " + std::to_string(port_.number()) +
                         "\nTimeout 600\nMaxClients 100\nLogLevel Connect\n";
    if (!user.empty()) config += "BasicAuth " + user + " " + password + "\n";
    const std::string configFile = home_.path() + "/tinyproxy.conf";
    writeFile(configFile, config);
    // The process starts last because it reads the finished configuration. The -d option keeps it
    // in the foreground, so that it stays this object's child, and `log` reads the output file
    // named here.
    process_.emplace(std::vector<std::string>{"/usr/bin/tinyproxy", "-d", "-c", configFile},
                     home_.path() + "/output", port_);
}

std::string Tinyproxy::log() const {
    return readFile(home_.path() + "/output");
}

}  // namespace test
