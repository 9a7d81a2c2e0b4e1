#include "db/store/path_text.h"

#include "platform/file_tree.h"
#include "util/text/string_utils.h"

namespace Mirti {

std::string pdbiExtractBetween(std::string_view text, std::string_view start, std::string_view end) {
    const size_t marker = text.find(start);
    if (marker == text.npos) return {};
    text.remove_prefix(marker + start.size());
    const size_t length = text.find(end);
    return length == text.npos ? std::string() : std::string(text.substr(0, length));
}

void pdbiReplaceAllNoCase(std::string& text, std::string_view what, std::string_view replacement) {
    if (what.empty()) return;
    const std::string pattern = StringUtils::ToLower(what);
    std::string lower = StringUtils::ToLower(text);
    for (size_t at = lower.find(pattern); at != lower.npos;
         at = lower.find(pattern, at + replacement.size())) {
        text.replace(at, pattern.size(), replacement);
        lower.replace(at, pattern.size(), replacement);
    }
}

void EliminateMatchingPathComponentsFromEnd(std::string& a, std::string& b, std::string_view stop) {
    if (a == b) a = b = "/";
    while (a != stop && b != platform::parentOf(b) && platform::nameOf(a) == platform::nameOf(b)) {
        a = platform::parentOf(a);
        b = platform::parentOf(b);
    }
}

}  // namespace Mirti
