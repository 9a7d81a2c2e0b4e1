#include "platform/addresses.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace platform {
namespace {

constexpr std::string_view kAuthorityStart = "://";
constexpr std::string_view kAuthorityEnd = "/?#";
constexpr std::string_view kMask = "***";
constexpr std::array<std::string_view, 2> kFetchedSchemes = {"http", "https"};

bool isControl(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < ' ' || byte == 0x7F;
}

std::string lowerCase(std::string_view text) {
    std::string lower(text);
    std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower;
}

bool isSchemeCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}

// Where the authority of `address` starts, as the transfer library reads it: after a scheme and the slashes
// that follow it, however many; without a scheme, which it then guesses, at the start. A scheme is only one
// where a slash follows its colon.
size_t authorityStart(std::string_view address) {
    const auto schemeEnd = std::ranges::find_if_not(address, isSchemeCharacter);
    if (schemeEnd == address.begin() || !std::isalpha(static_cast<unsigned char>(address.front())) ||
        !std::string_view(schemeEnd, address.end()).starts_with(":/")) {
        return 0;
    }
    return address.find_first_not_of('/', schemeEnd - address.begin() + 1);
}

}  // namespace

std::string printableAddress(std::string_view address) {
    const size_t start = std::min(authorityStart(address), address.size());
    const std::string_view authority =
        address.substr(start, address.find_first_of(kAuthorityEnd, start) - start);
    // The last "@" ends the user information: a password may hold one of its own.
    const size_t at = authority.rfind('@');
    if (at == authority.npos) return std::string(address);
    return std::string(address.substr(0, start)).append(kMask).append(address.substr(start + at));
}

std::optional<std::string> unfetchableAddress(std::string_view address) {
    const std::string named = "The address '" + printableAddress(address) + "'";
    if (std::ranges::any_of(address, isControl)) return named + " holds a control character";
    const size_t scheme = address.find(kAuthorityStart);
    if (scheme == address.npos ||
        std::ranges::count(kFetchedSchemes, lowerCase(address.substr(0, scheme))) == 0) {
        return named + " is neither http nor https";
    }
    return std::nullopt;
}

}  // namespace platform
