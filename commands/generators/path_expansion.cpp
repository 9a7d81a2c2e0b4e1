#include "commands/generators/path_expansion.h"

#include <optional>
#include <string_view>

#include "platform/file_tree.h"

namespace NB {
namespace {

// The expanded value of the token that the path begins with, if it begins with a known one.
std::optional<std::string> firstFolder(const NBProperty& bag, const std::string& path) {
    const size_t close = path.find(']');
    if (!path.starts_with('[') || close == std::string::npos) return std::nullopt;
    std::string value;
    if (!bag.getProperty(path.substr(1, close - 1), value)) return std::nullopt;
    bag.expand(value);
    return value;
}

bool hasStepUp(std::string_view path) {
    for (size_t at = path.find(".."); at != std::string_view::npos; at = path.find("..", at + 1)) {
        const bool starts = at == 0 || path[at - 1] == '/';
        const bool ends = at + 2 == path.size() || path[at + 2] == '/';
        if (starts && ends) return true;
    }
    return false;
}

bool isAtOrBelow(const std::string& path, const std::string& folder) {
    if (folder == "/") return path.starts_with('/');
    return path == folder || (path.starts_with(folder) && path[folder.size()] == '/');
}

}  // namespace

bool expandPathTokens(const NBProperty& bag, std::string& path) {
    const auto folder = firstFolder(bag, path);
    if ((folder && folder->empty()) || !bag.expand(path)) return false;
    if (!hasStepUp(path)) return true;

    // Where a link stands on the way, the system would take ".." from wherever the link led.
    std::string resolved = platform::withoutDots(path);
    if (folder && !isAtOrBelow(resolved, platform::withoutDots(*folder))) return false;
    path = std::move(resolved);
    return true;
}

}  // namespace NB
