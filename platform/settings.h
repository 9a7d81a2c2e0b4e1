#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

// Everything that the library takes from the environment. Each call reads it afresh, an empty variable
// counts as unset, and a set-user-id host sees only the defaults.
namespace platform::settings {

// NBTAV_ROOT: the folder below which every machine-wide folder lies. Absolute, with no trailing "/" unless
// it is "/" itself.
std::string machineRoot();

// Whether NBTAV_ROOT is set. The temporary folder and the homes then lie below the root too, and the root
// stands in for the mount point of its volume.
bool isConfined();

// NBTAV_CONSOLE_USER.
std::optional<std::string> consoleUserName();

// SUDO_UID.
std::optional<std::string> sudoUserId();

// NBTAV_OS_VERSION.
std::string osVersion();

// NBTAV_REFUSE_CASE_SENSITIVE.
bool refuseCaseSensitiveVolumes();

// NBTAV_SERVICE_HOST.
std::string serviceHost();

// NBTAV_API_KEY.
std::string apiKey();

// NBTAV_RESPONSE_TIME_LIMIT: how long a request may wait for the status and headers of its response, TLS
// handshake and redirects included. Whole seconds; nothing when unset or no positive number.
std::optional<std::chrono::seconds> responseTimeLimit();

// NBTAV_DOWNLOAD_TIME_LIMIT: how long a download may run, with all its retries, before it must have averaged
// the lowest speed. Whole seconds; nothing when unset or no positive number.
std::optional<std::chrono::seconds> downloadTimeLimit();

// NBTAV_SIGNING_ROOTS: a PEM file. Without it no code signature is trusted.
std::optional<std::string> signingRootsFile();

// http_proxy, https_proxy and no_proxy; the last two also in capitals.
std::optional<std::string> httpProxy();
std::optional<std::string> httpsProxy();
std::optional<std::string> proxyExceptions();

// SSL_CERT_FILE.
std::optional<std::string> trustedCertificatesFile();

// PATH.
std::string programSearchPath();

// LANGUAGE: locale names separated by ":".
std::optional<std::string> languageList();

// LC_ALL, else LC_MESSAGES, else LANG.
std::optional<std::string> messageLocale();

// LANGUAGE, LANG and the LC_ variables that are set, as NAME=value: the locale that a program started
// with a user's rights is given.
std::vector<std::string> localeVariables();

// NBTAV_PROGRAM_TIME_LIMIT: how many seconds a program that runs with a user's rights may take before it
// is ended. Five minutes unless it is a whole number above 0; at most a year.
std::chrono::seconds programTimeLimit();

}  // namespace platform::settings
