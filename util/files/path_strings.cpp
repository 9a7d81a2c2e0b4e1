#include <algorithm>

#include "platform/file_tree.h"
#include "util/files/file_utils.h"

namespace IXELUtils::FileUtils {
namespace {

bool isSeparator(char c) {
    return c == '/' || c == '\\';
}

void skipSeparators(std::string_view& path) {
    path = {std::ranges::find_if_not(path, isSeparator), path.end()};
}

// Empty only when no component is left.
std::string_view takeComponent(std::string_view& path) {
    skipSeparators(path);
    const std::string_view component(path.begin(), std::ranges::find_if(path, isSeparator));
    path.remove_prefix(component.size());
    return component;
}

}  // namespace

bool RemoveSeparatorAtEnd(std::string& path) {
    if (path.empty()) return false;
    path.resize(std::min(path.find('\0'), path.size()));
    path.resize(path.find_last_not_of('/') + 1);
    return true;
}

bool ConvertPathToOSPath(std::string& path) {
    if (path.empty()) return true;
    const bool absolute = isSeparator(path.front());

    std::string result;
    std::string_view rest = path;
    for (auto component = takeComponent(rest); !component.empty(); component = takeComponent(rest)) {
        if (absolute && component == "..") {
            result.resize(result.empty() ? 0 : result.rfind('/'));
        } else if (component != ".") {
            if (absolute || !result.empty()) result += '/';
            result += component;
        }
    }
    if (result.empty()) result = absolute ? "/" : ".";
    path = std::move(result);
    return true;
}

bool GetParentDirectory(std::string& path) {
    if (path.empty()) return false;
    path = platform::parentOf(path);
    return true;
}

bool AppendPath(std::string& base, const std::string& segment) {
    if (base.empty() || segment.empty()) return false;
    base = platform::joinPath(base, segment);
    return true;
}

bool GetFileNameFromPath(const std::string& path, std::string& name) {
    if (const size_t slash = path.rfind('/'); slash != path.npos) name = path.substr(slash + 1);
    return true;
}

std::string RenameExtension(const std::string& path, const std::string& extension) {
    return path.substr(0, path.size() - platform::extensionOf(path).size()) + extension;
}

std::string GetRelativePath(const std::string& base, const std::string& path) {
    std::string_view prefix = base;
    std::string_view rest = path;
    for (auto component = takeComponent(prefix); !component.empty(); component = takeComponent(prefix)) {
        if (!StringUtils::EqualsIgnoringCase(component, takeComponent(rest))) return "";
    }
    skipSeparators(rest);
    return std::string(rest);
}

}  // namespace IXELUtils::FileUtils
