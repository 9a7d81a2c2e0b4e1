#include "download/engine/cookie_storage.h"

#include <algorithm>

#include "download/engine/engine_log.h"
#include "platform/http.h"
#include "util/text/string_utils.h"

namespace dav {
namespace {

constexpr size_t kMaxCookies = 1000;
constexpr size_t kMaxCookieSize = 4096;

// What one host's server may make every later request carry.
constexpr size_t kMaxCookiesPerHost = 50;
constexpr size_t kMaxBytesPerHost = 8192;

std::pair<std::string, std::string> splitAssignment(std::string_view text) {
    constexpr std::string_view kBlanks = " \t";
    const size_t equals = text.find('=');
    return {StringUtils::Trim(text.substr(0, equals), kBlanks),
            equals == text.npos ? "" : StringUtils::Trim(text.substr(equals + 1), kBlanks)};
}

bool isNumericHost(const std::string& host) {
    return host.starts_with('[') || host.find_first_not_of("0123456789.") == host.npos;
}

}  // namespace

CookieStorage& CookieStorage::shared() {
    static CookieStorage& storage = *new CookieStorage;  // outlives the downloads that run at exit
    return storage;
}

void CookieStorage::store(const Address& origin, std::string_view setCookie) {
    std::optional<Cookie> cookie = parse(origin, setCookie);
    if (!cookie) return;

    const std::lock_guard lock(mutex_);
    const auto same = std::ranges::find_if(cookies_, [&](const Cookie& old) {
        return old.name == cookie->name && old.domain == cookie->domain && old.path == cookie->path;
    });
    const std::string domain = cookie->domain;
    (same == cookies_.end() ? cookies_.emplace_back() : *same) = std::move(*cookie);
    if (cookies_.size() > kMaxCookies) cookies_.erase(cookies_.begin());
    if (keepWithinBounds(domain) && overflowedHosts_.insert(domain).second) {
        kLog.warn(
            "The cookies of '%s' pass the %zu cookies or %zu bytes that are kept of one host: the oldest "
            "are dropped",
            domain, kMaxCookiesPerHost, kMaxBytesPerHost);
    }
}

bool CookieStorage::keepWithinBounds(const std::string& domain) {
    size_t count = 0;
    size_t bytes = 0;
    for (const Cookie& cookie : cookies_) {
        if (cookie.domain != domain) continue;
        ++count;
        bytes += cookie.size();
    }
    bool dropped = false;
    for (auto oldest = cookies_.begin(); count > kMaxCookiesPerHost || bytes > kMaxBytesPerHost;) {
        if (oldest->domain != domain) {
            ++oldest;
            continue;
        }
        --count;
        bytes -= oldest->size();
        oldest = cookies_.erase(oldest);
        dropped = true;
    }
    return dropped;
}

std::string CookieStorage::getCookieString(const Address& address) const {
    const std::lock_guard lock(mutex_);
    std::string text;
    for (const Cookie& cookie : cookies_) {
        if (cookie.belongsTo(address)) text += cookie.name + "=" + cookie.value + ";";
    }
    return text;
}

std::optional<CookieStorage::Cookie> CookieStorage::parse(const Address& origin, std::string_view setCookie) {
    const std::vector<std::string> fields = StringUtils::SplitStrings(setCookie, ";");
    if (fields.empty() || fields[0].find('=') == std::string::npos || setCookie.size() > kMaxCookieSize) {
        return std::nullopt;
    }
    const auto [name, value] = splitAssignment(fields[0]);
    Cookie cookie{name, value, origin.host,
                  origin.path.substr(0, std::max<size_t>(origin.path.rfind('/'), 1))};

    std::optional<int> maxAge;
    for (const std::string& field : std::span(fields).subspan(1)) {
        const auto [anyCase, setting] = splitAssignment(field);
        const std::string attribute = StringUtils::ToLower(anyCase);
        if (attribute == "domain" && !setting.empty()) {
            cookie.domain = StringUtils::ToLower(StringUtils::Trim(setting, "."));
            cookie.includesSubdomains =
                cookie.domain.find('.') != std::string::npos && !isNumericHost(origin.host);
        }
        if (attribute == "path" && setting.starts_with('/')) cookie.path = setting;
        if (attribute == "secure") cookie.secureOnly = true;
        if (attribute == "expires") cookie.expiry = platform::parseHttpDate(setting);
        if (attribute == "max-age") maxAge = StringUtils::UTF8ToInt(setting);
    }
    if (maxAge) cookie.expiry = time(nullptr) + *maxAge;
    if (name.empty() || !cookie.coversHost(origin.host)) return std::nullopt;
    return cookie;
}

bool CookieStorage::Cookie::coversHost(const std::string& host) const {
    return host == domain || (includesSubdomains && host.ends_with("." + domain));
}

bool CookieStorage::Cookie::belongsTo(const Address& address) const {
    const bool coversPath =
        address.path == path || address.path.starts_with(path.ends_with('/') ? path : path + "/");
    const bool expired = expiry && *expiry <= time(nullptr);
    return coversHost(address.host) && coversPath && !expired && (address.secure || !secureOnly);
}

}  // namespace dav
