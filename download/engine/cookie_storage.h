#pragma once

#include <ctime>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dav {

// Cookies in memory, scoped by domain, path, scheme and age. Any thread may call.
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
    };

    static std::optional<Cookie> parse(const Address& origin, std::string_view setCookie);

    mutable std::mutex mutex_;
    std::vector<Cookie> cookies_;  // oldest first
};

}  // namespace dav
