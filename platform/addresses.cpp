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

// Where the authority of the address that starts at `from` ends: at its path, query or fragment, or at a
// blank, a quote or a control byte, which no address holds.
size_t authorityEnd(std::string_view text, size_t from) {
    for (size_t at = from; at < text.size(); ++at) {
        if (kAuthorityEnd.find(text[at]) != kAuthorityEnd.npos || isControl(text[at]) ||
            std::string_view(" \"'<>").find(text[at]) != std::string_view::npos) {
            return at;
        }
    }
    return text.size();
}

}  // namespace

std::string printableAddress(std::string_view text) {
    std::string printable;
    printable.reserve(text.size());
    size_t copied = 0;
    for (size_t scheme = text.find(kAuthorityStart); scheme != text.npos;
         scheme = text.find(kAuthorityStart, copied)) {
        const size_t start = scheme + kAuthorityStart.size();
        const size_t end = authorityEnd(text, start);
        // The last "@" ends the user information: a password may hold one of its own.
        const size_t at = text.substr(start, end - start).rfind('@');
        printable.append(text.substr(copied, start - copied));
        if (at != text.npos) {
            printable.append(kMask);
            copied = start + at;
        } else {
            copied = start;
        }
        printable.append(text.substr(copied, end - copied));
        copied = end;
    }
    printable.append(text.substr(copied));
    return printable;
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
