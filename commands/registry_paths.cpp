#include "commands/registry_paths.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace NBCommonUtils {
namespace {

struct RegistryRoot {
    std::string_view name;
    std::string_view number;
};

constexpr std::array kRoots = {
    RegistryRoot{"HKEY_CLASSES_ROOT", "0"},   RegistryRoot{"HKEY_CURRENT_USER", "1"},
    RegistryRoot{"HKEY_LOCAL_MACHINE", "2"},  RegistryRoot{"HKEY_USERS", "3"},
    RegistryRoot{"HKEY_CURRENT_CONFIG", "4"},
};

}  // namespace

bool IsValidRegistryRootString(const std::string& root, std::string& number) {
    const auto found = std::ranges::find(kRoots, root, &RegistryRoot::name);
    if (found == kRoots.end()) return false;
    number = found->number;
    return true;
}

bool getRegistryRootStringFromNumberedRoot(const std::string& number, std::string& root) {
    const auto found = std::ranges::find(kRoots, number, &RegistryRoot::number);
    if (found == kRoots.end()) return false;
    root = found->name;
    return true;
}

bool getRegistryRootAndKeyFromPath(const std::string& path, std::string& root, std::string& key) {
    const size_t separator = path.find('\\');
    const size_t keyStart = separator == path.npos ? 0 : path.find_first_not_of('\\', separator);
    if (keyStart == path.npos) return false;
    root = path.substr(0, separator);
    key = path.substr(keyStart);
    return true;
}

}  // namespace NBCommonUtils
