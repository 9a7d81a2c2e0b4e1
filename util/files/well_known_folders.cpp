/*
 * Finds the folder that belongs to a PathType. GetDirectoryPath handles the types that need code
 * of their own in its switch and leaves the rest to a table, in which a system folder and a suffix
 * make up the path. The helpers answer nothing when a step fails, and storeIn passes their answer
 * on to the caller. Asking for the logs folder also creates it if need be.
 */
#include <algorithm>
#include <array>

#include "platform/applications.h"
#include "platform/file_tree.h"
#include "platform/folders.h"
#include "util/files/file_utils.h"
#include "util/files/out_parameter.h"

namespace IXELUtils::FileUtils {
namespace {

using platform::FolderType;
using enum platform::FolderDomain;

struct WellKnownFolder {
    PathType type;
    platform::FolderDomain domain;
    FolderType base;
    // Appended as it stands, so it has to begin with a slash. Where it also ends with one, the
    // resulting path does too.
    const char* suffix = "";
};

constexpr FolderType kSupport = FolderType::ApplicationSupport;

// The search takes the first row of a type, so a second row for it would have no effect. A type
// with neither a row nor a case in GetDirectoryPath is answered with failure.
constexpr auto kWellKnownFolders = std::to_array<WellKnownFolder>({
    {PathType::Applications, Local, FolderType::Applications},
    {PathType::CommonFiles, Local, kSupport},
    {PathType::ApplicationSupport, Local, kSupport},
    {PathType::UserDocuments, User, FolderType::Documents},
    {PathType::UserApplicationSupport, User, kSupport},
    {PathType::SharedData, Local, FolderType::SharedData},
    {PathType::Kelvo, Local, kSupport, "/Kelvo"},
    {PathType::UserKelvo, User, kSupport, "/Kelvo"},
    {PathType::SharedKelvo, Local, FolderType::SharedData, "/Kelvo"},
    {PathType::Framework, Local, kSupport, "/Kelvo/IXEL"},
    {PathType::UserFramework, User, kSupport, "/Kelvo/IXEL"},
    {PathType::SharedFramework, Local, FolderType::SharedData, "/Kelvo/IXEL"},
    {PathType::ApplicationManager, Local, FolderType::Utilities, "/Kelvo Kemhub/"},
    {PathType::DeploymentApplication, Local, kSupport, "/Kelvo/IXEL/ZRApp"},
    {PathType::UserDeploymentApplication, User, kSupport, "/Kelvo/IXEL/ZRApp"},
    {PathType::ApplicationManagerReferences, Local, kSupport, "/Kelvo/KelvoKemhub/KEMRefs"},
    {PathType::DesktopComponentReferences, Local, kSupport, "/Kelvo/TRVRefs"},
    {PathType::DesktopComponents, Local, kSupport, "/Kelvo/Kelvo Desktop Common"},
    {PathType::DesktopClient, Local, FolderType::Utilities, "/Kelvo Brightvale/"},
    {PathType::Preferences, Local, FolderType::Preferences},
});

std::optional<std::string> hostApplication() {
    const auto executable = platform::hostExecutable();
    if (!executable) return std::nullopt;
    // A program outside a bundle stands for itself.
    return platform::bundleAround(*executable).value_or(*executable);
}

std::optional<std::string> ownLogsFolder() {
    constexpr mode_t kPrivate = 0700;
    const auto home = platform::processHomeFolder();
    // A home that is missing or cannot be examined ends the call here, so no Library/Logs is made
    // under a path without a home.
    if (!home || !platform::isFolder(*home).isPresent()) return std::nullopt;
    std::string logs = platform::joinPath(*home, "Library/Logs");
    if (!platform::createFolders(logs, kPrivate, platform::Permissions::Default)) return std::nullopt;
    return logs;
}

std::optional<std::string> lookUpInTable(PathType type) {
    const auto known = std::ranges::find(kWellKnownFolders, type, &WellKnownFolder::type);
    if (known == kWellKnownFolders.end()) return std::nullopt;
    const auto base = platform::findFolder(known->domain, known->base);
    if (!base) return std::nullopt;
    // Only the base folder has been looked up. Whether the folder named by the suffix exists is
    // left to the caller.
    return *base + known->suffix;
}

}  // namespace

bool GetDirectoryPath(PathType type, std::string& path) {
    switch (type) {
    case PathType::Home:
        return storeIn(path, platform::processHomeFolder());
    case PathType::Temporary:
        path = platform::temporaryFolder();
        return true;
    case PathType::HostApplication:
        return storeIn(path, hostApplication());
    case PathType::HostApplicationFolder:
        return storeIn(path, hostApplication(), platform::parentOf);
    case PathType::Logs:
        return storeIn(path, ownLogsFolder());
    default:
        return storeIn(path, lookUpInTable(type));
    }
}

}  // namespace IXELUtils::FileUtils
