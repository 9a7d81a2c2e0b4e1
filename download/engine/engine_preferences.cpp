#include "download/engine/engine_preferences.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "download/engine/engine_log.h"
#include "platform/addresses.h"
#include "util/text/string_utils.h"

namespace dav {
namespace {

constexpr uint32_t kMinSegmentSize = DLEPrefStruct::kSmallestSegmentSize;
constexpr uint32_t kMaxSegmentSize = DLEPrefStruct::kLargestSegmentSize;
constexpr uint32_t kMaxThreadCount = 15;

constexpr uint64_t defaultPort(bool https) {
    return https ? 443 : 80;
}

uint32_t clampedSegmentSize(uint32_t size) {
    if (size < kMinSegmentSize) {
        kLog.trace(
            "preference segment size (%d) is less than the minimum value and hence setting the minimum value "
            "(%d) now",
            size, kMinSegmentSize);
    } else if (size > kMaxSegmentSize) {
        kLog.trace(
            "preference segment size (%d) is more than the maximum value and hence setting the maximum value "
            "(%d) now",
            size, kMaxSegmentSize);
    }
    return std::clamp(size, kMinSegmentSize, kMaxSegmentSize);
}

bool startsWithEscape(std::string_view text) {
    return text.size() >= 3 && text[0] == '%' &&
           text.substr(1, 2).find_first_not_of("0123456789ABCDEFabcdef") == text.npos;
}

std::string escapeIllegalBytes(std::string_view text) {
    constexpr std::string_view kIllegal = "\"%<>\\^`{|}";
    std::string escaped;
    for (; !text.empty(); text.remove_prefix(1)) {
        const auto byte = static_cast<unsigned char>(text.front());
        const bool legal = byte > ' ' && byte <= '~' && kIllegal.find(text.front()) == kIllegal.npos;
        if (legal || startsWithEscape(text)) {
            escaped += text.front();
        } else {
            escaped += StringUtils::StdStringFromStringWithFormat("%%%02X", byte);
        }
    }
    return escaped;
}

}  // namespace

bool EnginePreferences::fill(const DLEInputStruct& input) {
    copyPreferences(input.preferences);
    if (input.serverURL.empty()) {
        kLog.error("ERROR: serverfullpath is empty in input structure of DLE");
        return false;
    }
    parseUrl(input.serverURL);

    fileName = input.targetFileName.empty() ? path.substr(path.rfind('/') + 1) : input.targetFileName;
    if (fileName.empty()) {
        kLog.trace(
            "target file name is not specified and no file name is detected in the url passed to DAV - %s",
            platform::printableAddress(input.serverURL));
        return false;
    }
    targetDirectory = input.targetDirectory.empty() ? "" : input.targetDirectory + "/";
    resumeAllowed = input.resumeAllowed;
    adaptiveThreadCount = input.adaptiveThreadCount;
    expectedFileSize = input.expectedFileSize;
    userAgent = input.userAgent.empty() ? "Brightvale" : input.userAgent;
    referer = input.referer.empty() ? "Kelvo.referer" : input.referer;
    return true;
}

void EnginePreferences::copyPreferences(const DLEPrefStruct& preferences) {
    DLEPrefStruct next = preferences;
    next.segmentSize = clampedSegmentSize(next.segmentSize);
    if (next.threadCount == 0 || next.threadCount > kMaxThreadCount) next.threadCount = requested.threadCount;
    if (next.proxyUserName.empty()) next.proxyUserName = requested.proxyUserName;
    if (next.proxyPassword.empty()) next.proxyPassword = requested.proxyPassword;
    if (!next.replaceHeaders) next.extraHeaders.merge(requested.extraHeaders);
    requested = std::move(next);
}

UrlParts splitUrl(std::string_view url) {
    constexpr std::string_view kSchemeEnd = "://";
    UrlParts parts;
    if (const size_t end = url.find(kSchemeEnd); end != url.npos) {
        parts.https = StringUtils::EqualsIgnoringCase(url.substr(0, end), "https");
        url.remove_prefix(end + kSchemeEnd.size());
    }

    const size_t slash = url.find('/');
    parts.host = url.substr(0, slash);
    parts.path = slash == url.npos ? "" : url.substr(slash + 1);

    parts.port = defaultPort(parts.https);
    // The colons of an IPv6 address stand before its "]".
    if (const size_t colon = parts.host.find_last_of(":]");
        colon != parts.host.npos && parts.host[colon] == ':') {
        if (colon + 1 < parts.host.size()) parts.port = std::strtoull(&parts.host[colon + 1], nullptr, 10);
        parts.host.resize(colon);
    }
    return parts;
}

void EnginePreferences::parseUrl(const std::string& url) {
    serverURL = url;
    UrlParts parts = splitUrl(url);
    https = parts.https;
    host = std::move(parts.host);
    port = parts.port;
    path = std::move(parts.path);
}

std::string EnginePreferences::buildUrl() const {
    const std::string portSuffix = port == defaultPort(https) ? "" : ":" + std::to_string(port);
    return (https ? "https://" : "http://") + host + portSuffix + "/" + escapeIllegalBytes(path);
}

}  // namespace dav
