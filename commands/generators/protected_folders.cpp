#include "commands/generators/protected_folders.h"

#include <optional>

#include "commands/determined_properties.h"
#include "commands/generators/path_text.h"
#include "platform/file_tree.h"
#include "platform/folders.h"
#include "platform/volumes.h"
#include "util/text/string_utils.h"

namespace NB {
namespace {

std::string keyOf(const std::string& fullPath) {
    return StringUtils::ToLower(plainSpelling(fullPath));
}

// Resolves the links above an item, and the item itself only if it is a real folder.
std::optional<std::string> realPlaceOf(const std::string& path, bool isFolder) {
    if (isFolder) return platform::realPath(path).presentOnly();

    const auto folder = platform::realPath(platform::parentOf(path));
    if (!folder.isPresent()) return std::nullopt;
    return platform::joinPath(*folder, platform::nameOf(path));
}

}  // namespace

ProtectedFolders::ProtectedFolders() {
    NBProperty folders;
    NBCommonUtils::LoadOSDeterminedProperties(folders);
    for (const auto& [key, path] : *folders.getPropertyMap()) {
        if (path == NBProperty::kErrorValue) continue;
        addWithParents(path);
        // A folder that cannot be resolved is protected by its name alone.
        addWithParents(platform::realPath(path).presentOnly().value_or(path));
    }
}

void ProtectedFolders::addWithParents(const std::string& path) {
    std::string key = keyOf(path);
    while (folders_.insert(key).second) {
        key = platform::parentOf(key);
    }
}

bool ProtectedFolders::isListed(const std::string& path) const {
    return folders_.contains(keyOf(path));
}

bool ProtectedFolders::IsPathOSDir(const std::string& path, platform::ItemType type) const {
    if (isListed(FileSystemPath::PathFromNative(path).AsNative())) return true;

    const bool isFolder = type == platform::ItemType::Folder;
    if (!isFolder && type != platform::ItemType::Link) return false;

    // What cannot be examined is protected.
    const std::optional<std::string> place = realPlaceOf(path, isFolder);
    if (!place || isListed(*place) || platform::isSystemFolder(*place)) return true;
    return isFolder && platform::isVolumeRoot(*place).value_or(true);
}

}  // namespace NB
