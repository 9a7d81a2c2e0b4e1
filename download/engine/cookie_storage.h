#pragma once

#include <ctime>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace dav {

// Cookies in memory, scoped by domain, path, scheme and age. Any thread may call. Of each host, or domain,
// only the newest are kept, within a bound of count and size, so that its server cannot swell every request.
class CookieStorage {
public:
    struct Address {
        bool secure = false;
        std::string host;  // in lower case
        std::string path;  // with its leading "/", without the query
    };

    // The one that all downloads of the process share.
    static CookieStorage& shared();

    // Takes the value of a Set-Cookie header that came from `origin`.
    void store(const Address& origin, std::string_view setCookie);

    // "NAME=VALUE;" for each cookie that belongs to `address`, without blanks.
    std::string getCookieString(const Address& address) const;

private:
    struct Cookie {
        std::string name;
        std::string value;
        std::string domain;
        std::string path;
        bool includesSubdomains = false;
        bool secureOnly = false;
        std::optional<time_t> expiry = {};

        bool coversHost(const std::string& host) const;
        bool belongsTo(const Address& address) const;
        size_t size() const { return name.size() + value.size() + 2; }  // in a Cookie header
    };

    static std::optional<Cookie> parse(const Address& origin, std::string_view setCookie);

    // Drops the oldest of the domain's cookies while they pass the bounds. Whether any was.
    bool keepWithinBounds(const std::string& domain);

    mutable std::mutex mutex_;
    std::vector<Cookie> cookies_;            // oldest first
    std::set<std::string> overflowedHosts_;  // told of in the log
};

}  // namespace dav
