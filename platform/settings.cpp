#include "platform/settings.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <filesystem>

namespace platform::settings {
namespace {

std::optional<std::string> variable(const char* name) {
    const char* value = secure_getenv(name);
    if (!value || !*value) return std::nullopt;
    return value;
}

std::optional<std::string> either(const char* preferred, const char* other) {
    auto value = variable(preferred);
    return value ? value : variable(other);
}

std::optional<std::chrono::seconds> seconds(const char* name) {
    const std::optional<std::string> value = variable(name);
    if (!value) return std::nullopt;
    unsigned count = 0;
    const char* end = value->data() + value->size();
    const auto [stop, error] = std::from_chars(value->data(), end, count);
    if (error != std::errc() || stop != end || count == 0) return std::nullopt;
    return std::chrono::seconds(count);
}

constexpr std::array kLocaleVariables = {
    "LANGUAGE", "LANG",       "LC_ALL",       "LC_CTYPE",       "LC_NUMERIC",
    "LC_TIME",  "LC_COLLATE", "LC_MONETARY",  "LC_MESSAGES",    "LC_PAPER",
    "LC_NAME",  "LC_ADDRESS", "LC_TELEPHONE", "LC_MEASUREMENT", "LC_IDENTIFICATION",
};

constexpr std::chrono::seconds kProgramTimeLimit = std::chrono::minutes(5);
constexpr std::chrono::seconds kLongestProgramTimeLimit = std::chrono::years(1);

}  // namespace

std::string machineRoot() {
    const auto configured = variable("NBTAV_ROOT");
    if (!configured) return "/opt/kelvo";

    std::string root = std::filesystem::absolute(*configured).lexically_normal();
    if (root.size() > 1 && root.ends_with('/')) root.pop_back();
    return root;
}

bool isConfined() {
    return variable("NBTAV_ROOT").has_value();
}

std::optional<std::string> consoleUserName() {
    return variable("NBTAV_CONSOLE_USER");
}

std::optional<std::string> sudoUserId() {
    return variable("SUDO_UID");
}

std::string osVersion() {
    return variable("NBTAV_OS_VERSION").value_or("10.15.0");
}

bool refuseCaseSensitiveVolumes() {
    return variable("NBTAV_REFUSE_CASE_SENSITIVE") == "1";
}

std::string serviceHost() {
    return variable("NBTAV_SERVICE_HOST").value_or("fulfilment.kelvo.invalid");
}

std::string apiKey() {
    return variable("NBTAV_API_KEY").value_or("QT_WN_KRB_4_2");
}

std::optional<std::chrono::seconds> responseTimeLimit() {
    return seconds("NBTAV_RESPONSE_TIME_LIMIT");
}

std::optional<std::chrono::seconds> downloadTimeLimit() {
    return seconds("NBTAV_DOWNLOAD_TIME_LIMIT");
}

std::optional<std::string> signingRootsFile() {
    return variable("NBTAV_SIGNING_ROOTS");
}

std::optional<std::string> httpProxy() {
    // Never HTTP_PROXY: under a web server a client can set that one with a "Proxy:" header.
    return variable("http_proxy");
}

std::optional<std::string> httpsProxy() {
    return either("https_proxy", "HTTPS_PROXY");
}

std::optional<std::string> proxyExceptions() {
    return either("no_proxy", "NO_PROXY");
}

std::optional<std::string> trustedCertificatesFile() {
    return variable("SSL_CERT_FILE");
}

std::string programSearchPath() {
    return variable("PATH").value_or("/usr/local/bin:/usr/bin:/bin");
}

std::optional<std::string> languageList() {
    return variable("LANGUAGE");
}

std::optional<std::string> messageLocale() {
    auto value = either("LC_ALL", "LC_MESSAGES");
    return value ? value : variable("LANG");
}

std::vector<std::string> localeVariables() {
    std::vector<std::string> variables;
    for (const char* name : kLocaleVariables) {
        if (const auto value = variable(name)) variables.push_back(std::string(name) + "=" + *value);
    }
    return variables;
}

std::chrono::seconds programTimeLimit() {
    return std::min(seconds("NBTAV_PROGRAM_TIME_LIMIT").value_or(kProgramTimeLimit),
                    kLongestProgramTimeLimit);
}

}  // namespace platform::settings
