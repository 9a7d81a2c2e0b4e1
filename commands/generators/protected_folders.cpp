#include "commands/generators/protected_folders.h"

#include <optional>

#include "commands/determined_properties.h"
#include "commands/generators/path_text.h"
#include "platform/file_tree.h"
#include "platform/folders.h"
#include "platform/machine_faults.h"
#include "platform/volumes.h"
#include "util/text/string_utils.h"

namespace NB {
namespace {

std::string keyOf(const std::string& fullPath) {
    return StringUtils::ToLower(plainSpelling(fullPath));
}

// Resolves the links above an item, and the item itself only if it is a real folder.
platform::Answer<std::string> realPlaceOf(const std::string& path, bool isFolder) {
    if (isFolder) return platform::realPath(path);

    const auto folder = platform::realPath(platform::parentOf(path));
    if (!folder.isPresent()) return folder;
    return platform::Answer<std::string>::present(platform::joinPath(*folder, platform::nameOf(path)));
}

// What cannot be examined is protected. A machine that fails the look fails the list instead: an item kept
// for that reason would be left behind by a workflow that answers success.
bool protectedUnexamined(int error, const std::string& path) {
    if (platform::isFailingMachine(error)) throw platform::UnansweredQuestion(error, path);
    return true;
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

    const platform::Answer<std::string> place = realPlaceOf(path, isFolder);
    if (!place.isKnown()) return protectedUnexamined(place.fault(), path);
    if (!place.isPresent() || isListed(*place)) return true;
    const platform::Answer<bool> isSystem = platform::isSystemFolder(*place);
    if (!isSystem.isKnown()) return protectedUnexamined(isSystem.fault(), *place);
    if (*isSystem) return true;
    if (!isFolder) return false;
    const std::optional<bool> isRoot = platform::isVolumeRoot(*place);
    return isRoot ? *isRoot : protectedUnexamined(errno, *place);
}

}  // namespace NB
