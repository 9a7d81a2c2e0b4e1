#include "util/files/folder_resolver.h"

#include <algorithm>
#include <array>
#include <cerrno>

#include "platform/folders.h"
#include "util/files/file_system_utils.h"

namespace {

using platform::FolderType;
using enum platform::FolderDomain;

struct FolderKey {
    std::string_view name;
    platform::FolderDomain domain;
    FolderType type;
    const char* segment = nullptr;
};

constexpr std::array kFolderKeys = {
    FolderKey{"KelvoCommon", Local, FolderType::ApplicationSupport, "Kelvo"},
    FolderKey{"KelvoProgramFiles", Local, FolderType::Applications},
    FolderKey{"Common", Local, FolderType::ApplicationSupport},
    FolderKey{"ProgramFiles", Local, FolderType::Applications},
    FolderKey{"SharedApplicationData", Local, FolderType::ApplicationSupport},
    FolderKey{"SharedDocuments", Local, FolderType::SharedData},
    FolderKey{"Utilities", Local, FolderType::Utilities},
    FolderKey{"FontsFolder", Local, FolderType::Fonts},
    FolderKey{"Library", Local, FolderType::Library},
    FolderKey{"LibraryPreferences", Local, FolderType::Preferences},
    FolderKey{"ScriptingAdditions", Local, FolderType::ScriptingAdditions},
    FolderKey{"InternetPlugins", Local, FolderType::InternetPlugIns},
    FolderKey{"ColorSyncProfiles", Local, FolderType::ColorSyncProfiles},
    FolderKey{"UserInternetPlugins", User, FolderType::InternetPlugIns},
    FolderKey{"UserPreferences", User, FolderType::Preferences},
    FolderKey{"UserCommon", User, FolderType::ApplicationSupport},
    FolderKey{"UserDocuments", User, FolderType::Documents},
    FolderKey{"UserHome", User, FolderType::Home},
    FolderKey{"UserDesktop", User, FolderType::Desktop},
    FolderKey{"_IXELHome", Local, FolderType::ApplicationSupport, "Kelvo"},
};

}  // namespace

bool FolderResolver::ExpandPathKey(const std::string& key, FileSystemPath& path) {
    const auto known = std::ranges::find(kFolderKeys, key, &FolderKey::name);
    if (known == kFolderKeys.end()) {
        errno = EINVAL;
        return false;
    }
    const auto folder = platform::findFolder(known->domain, known->type);
    if (!folder) return false;

    path = FileSystemPath(*folder);
    if (known->segment) path.AppendUTF8Segment(known->segment);
    return true;
}

bool FileSystemUtils::ExpandInlineFolderTokens(const std::string& text, FileSystemPath& path) {
    constexpr int kMostKeys = 32;

    std::string expanded = text;
    for (int pass = 0; pass < kMostKeys; ++pass) {
        const size_t open = expanded.find('[');
        const size_t close = expanded.find(']', open);
        FileSystemPath folder;
        if (close == expanded.npos ||
            !FolderResolver::ExpandPathKey(expanded.substr(open + 1, close - open - 1), folder)) {
            break;
        }
        expanded.replace(open, close - open + 1, folder.AsNative());
    }
    path = FileSystemPath(expanded);
    return true;
}
