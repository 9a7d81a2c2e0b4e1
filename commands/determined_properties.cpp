#include "commands/determined_properties.h"

#include <algorithm>
#include <array>

#include "util/files/folder_resolver.h"
#include "util/text/string_utils.h"

namespace NBCommonUtils {
namespace {

struct FolderKey {
    enum class Owner { System, Maker };
    enum class OnRemoval { Remove, Keep };

    const char* name;
    Owner owner = Owner::System;
    OnRemoval onRemoval = OnRemoval::Remove;
};

// Some name folders that only other platforms have. They are listed so that a path using one fails to expand.
constexpr std::array kFolderKeys = {
    FolderKey{"Common"},
    FolderKey{"ProgramFiles"},
    FolderKey{"SharedApplicationData"},
    FolderKey{"SharedDocuments"},
    FolderKey{"Utilities"},
    FolderKey{"StartMenu"},
    FolderKey{"StartMenuSubFolder"},
    FolderKey{"FontsFolder"},
    FolderKey{"System32Folder"},
    FolderKey{"UserRoamingAppData"},
    FolderKey{"UserHome"},
    FolderKey{"UserDocuments"},
    FolderKey{"UserLocalAppData"},
    FolderKey{"UserFavorites"},
    FolderKey{"UserPictures"},
    FolderKey{"UserTemplates"},
    FolderKey{.name = "UserDesktop", .onRemoval = FolderKey::OnRemoval::Keep},
    FolderKey{.name = "SharedDesktop", .onRemoval = FolderKey::OnRemoval::Keep},
    FolderKey{"Library"},
    FolderKey{"LibraryPreferences"},
    FolderKey{"ScriptingAdditions"},
    FolderKey{"UserPreferences"},
    FolderKey{"UserCommon"},
    FolderKey{"KelvoCommon", FolderKey::Owner::Maker},
    FolderKey{"KelvoProgramFiles", FolderKey::Owner::Maker},
    FolderKey{"_IXELHome", FolderKey::Owner::Maker},
};

constexpr int kMaxTokens = 32;

void addFoldersOf(FolderKey::Owner owner, NBProperty& bag) {
    for (const FolderKey& key : kFolderKeys) {
        if (key.owner == owner) AddPropertyForPathToken(bag, key.name);
    }
}

bool resolveFolder(const std::string& key, std::string& path) {
    FileSystemPath folder;
    if (!FolderResolver::ExpandPathKey(key, folder)) return false;
    path = folder.AsNative();
    return true;
}

}  // namespace

bool LoadDeterminedProperties(NBProperty& bag) {
    if (bag.getProperty("installLanguage").empty()) bag.setProperty("installLanguage", "en_US");
    LoadOSDeterminedProperties(bag);
    addFoldersOf(FolderKey::Owner::Maker, bag);
    return true;
}

bool LoadOSDeterminedProperties(NBProperty& bag) {
    addFoldersOf(FolderKey::Owner::System, bag);
    return true;
}

bool AddPropertyForPathToken(NBProperty& bag, const std::string& key) {
    std::string value(NBProperty::kErrorValue);
    if (bag.getProperty(key, value)) return true;

    const bool resolved = resolveFolder(key, value);
    bag.setProperty(key, value);
    return resolved;
}

bool RemoveDeterminedProperties(NBProperty& bag) {
    for (const FolderKey& key : kFolderKeys) {
        if (key.onRemoval == FolderKey::OnRemoval::Remove) bag.removeProperty(key.name);
    }
    return true;
}

bool IsDeterminedFolderKey(const std::string& key) {
    return std::ranges::any_of(kFolderKeys, [&](const FolderKey& known) {
        return StringUtils::EqualsIgnoringCase(key, known.name);
    });
}

bool GetProperty(const NBProperty::Map& properties, const std::string& key, std::string& value) {
    const auto found = properties.find(key);
    if (found == properties.end()) return false;
    value = found->second;
    return true;
}

void ExpandToken(const NBProperty::Map& properties, std::string& text) {
    int replaced = 0;
    for (size_t open = text.find('['); replaced < kMaxTokens; open = text.find('[', open + 1)) {
        const size_t close = text.find(']', open);
        if (close == std::string::npos) return;

        const std::string token = text.substr(open + 1, close - open - 1);
        std::string value;
        if (GetProperty(properties, token, value) || resolveFolder(token, value)) {
            text.replace(open, close - open + 1, value);
            ++replaced;
        }
    }
}

}  // namespace NBCommonUtils
