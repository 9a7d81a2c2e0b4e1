#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "download/engine/dle_types.h"

namespace dav {

// An address as the engine reads it.
struct UrlParts {
    bool https = false;
    std::string host;  // without the port
    uint64_t port = 0;
    std::string path;  // without its leading "/", with the query
};
UrlParts splitUrl(std::string_view url);

// The checked copy of a download's input.
struct EnginePreferences {
    static constexpr uint32_t kDefaultThreadCount = 12;

    EnginePreferences() { requested.threadCount = kDefaultThreadCount; }

    // False when the input names no server or no file.
    bool fill(const DLEInputStruct& input);

    // Takes over what is valid, clamps the segment size and keeps credentials that `preferences` lack.
    void copyPreferences(const DLEPrefStruct& preferences);

    // The address as it is requested: bytes that a URL cannot hold are escaped, existing escapes are kept.
    std::string buildUrl() const;

    std::string finalPath() const { return targetDirectory + fileName; }

    DLEPrefStruct requested;
    std::string targetDirectory;  // empty, or ending in "/"
    std::string fileName;
    std::string userAgent;
    std::string referer;
    bool resumeAllowed = true;
    bool adaptiveThreadCount = true;
    uint64_t expectedFileSize = 0;

    std::string serverURL;
    bool https = false;
    std::string host;
    uint64_t port = 0;
    std::string path;  // without its leading "/", with the query

    // How error statuses are treated; settled when the download starts.
    bool singleStream = false;  // asked for, or the server cannot serve ranges
    bool noRetryOnHttpErrors = false;
    uint32_t maxRetryAfterSeconds = DLEPrefStruct::kDefaultMaxRetryAfterSeconds;

private:
    void parseUrl(const std::string& url);
};

}  // namespace dav
