/*
 * Turns a domain and a folder type into a path by way of one table, and creates the folder when
 * asked. Machine-wide folders lie below the configured machine root, per-user ones below the home
 * of the user that homeOwner gives, and these are examined or made while a FileAccessAs object for
 * that user exists. The rest decides where temporary items go, provides homes, and recognises
 * system folders by identity and trash folders by text.
 */
#include "platform/folders.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <tuple>

#include "platform/file_tree.h"
#include "platform/path_walk.h"
#include "platform/settings.h"
#include "platform/users.h"

namespace platform {
namespace {

constexpr mode_t kPublic = 0755;
constexpr mode_t kPrivate = 0700;
// The leading 1 is the sticky bit: everyone may add items, but users without special rights cannot
// remove those of others.
constexpr mode_t kSharedByAll = 01777;

struct Location {
    FolderType type;
    const char* belowRoot;  // null where the folder has no machine-wide form
    const char* belowHome;  // null where it has no per-user form
    mode_t machineMode = kPublic;
};

// An empty text is not null: Home has "" below the home and so means the home itself, while null
// rules the domain out.
constexpr std::array kLocations = {
    Location{FolderType::Applications, "Applications", "Applications"},
    Location{FolderType::ApplicationSupport, "Library/Application Support", "Library/Application Support"},
    Location{FolderType::ColorSyncProfiles, "Library/ColorSync/Profiles", "Library/ColorSync/Profiles"},
    Location{FolderType::Desktop, nullptr, "Desktop"},
    Location{FolderType::Documents, nullptr, "Documents"},
    Location{FolderType::Fonts, "Library/Fonts", "Library/Fonts"},
    Location{FolderType::Home, nullptr, ""},
    Location{FolderType::InternetPlugIns, "Library/Internet Plug-Ins", "Library/Internet Plug-Ins"},
    Location{FolderType::Library, "Library", "Library"},
    Location{FolderType::Logs, "Library/Logs", "Library/Logs"},
    Location{FolderType::Preferences, "Library/Preferences", "Library/Preferences"},
    Location{FolderType::ScriptingAdditions, "Library/ScriptingAdditions", "Library/ScriptingAdditions"},
    Location{FolderType::SharedData, "Users/Shared", nullptr, kSharedByAll},
    Location{FolderType::Users, "Users", nullptr},
    Location{FolderType::Utilities, "Applications/Utilities", "Applications/Utilities"},
};

constexpr std::array kSystemParents = {"/", "/usr", "/usr/local", "/var"};

const Location* locate(FolderType type) {
    const auto found = std::ranges::find(kLocations, type, &Location::type);
    return found == kLocations.end() ? nullptr : &*found;
}

// Only the folder itself gets `mode`. Both modes hold whatever the host's umask is.
bool createMachineFolder(const std::string& path, mode_t mode) {
    // A failed look is not taken for a missing folder, so nothing is created on a mere fault.
    const Presence folder = isFolder(path);
    if (!folder.isKnown()) {
        errno = folder.fault();
        return false;
    }
    // Two calls, because createFolders gives one mode to whatever it makes: for "Users/Shared",
    // "Users" gets 0755 and "Shared" 01777.
    return folder.isPresent() || (createFolders(parentOf(path), kPublic, Permissions::FromParent) &&
                                  createFolders(path, mode, Permissions::FromParent));
}

// A fault is left in errno, as a failure to create the folder is.
bool isThere(const Presence& folder) {
    // Success clears errno, so no older error is left for the caller to misread.
    errno = folder.isPresent() ? 0 : folder.whyNotPresent();
    return folder.isPresent();
}

std::optional<std::string> findMachineFolder(const Location& location, IfMissing ifMissing) {
    auto path = machineFolderPath(location.type);
    if (!path) return std::nullopt;
    const bool exists = ifMissing == IfMissing::Create ? createMachineFolder(*path, location.machineMode)
                                                       : isThere(isFolder(*path));
    return exists ? path : std::nullopt;
}

std::optional<std::string> findUserFolder(const Location& location, IfMissing ifMissing) {
    const auto user = homeOwner();
    const bool create = ifMissing == IfMissing::Create;
    // The home is provided before the user's rights are taken on below, since making one below the
    // machine root is the process's own task.
    if (!user || !location.belowHome || (create && !provideHome(*user))) return std::nullopt;

    // Joining the empty text of Home can leave a "/" at the end, which is cut off here.
    const std::string path(withoutTrailingSlashes(joinPath(user->home, location.belowHome)));
    // Has to stay in scope until the folder is examined or made. If it could not be set up, the
    // test below stops before touching the path.
    const FileAccessAs access(*user);
    if (!access ||
        !(create ? createFolders(path, kPrivate, Permissions::Default) : isThere(isFolder(path)))) {
        return std::nullopt;
    }
    return path;
}

}  // namespace

std::optional<std::string> findFolder(FolderDomain domain, FolderType type, IfMissing ifMissing) {
    const Location* location = locate(type);
    if (location && domain == FolderDomain::Local) return findMachineFolder(*location, ifMissing);
    if (location && domain == FolderDomain::User) return findUserFolder(*location, ifMissing);
    return std::nullopt;
}

std::optional<std::string> machineFolderPath(FolderType type) {
    const Location* location = locate(type);
    if (!location || !location->belowRoot) return std::nullopt;
    return joinPath(settings::machineRoot(), location->belowRoot);
}

std::string temporaryFolder() {
    std::string path = joinPath(topFolder(), "tmp");
    // A folder that cannot be made fails its first use, which reports why.
    if (settings::isConfined()) std::ignore = createMachineFolder(path, kSharedByAll);
    return path;
}

std::string temporaryFolderOn(const Volume& volume) {
    std::string common = temporaryFolder();
    // A rename cannot cross file systems, so the common folder serves only when it has the same
    // mount point as the volume.
    if (const auto other = volumeOf(common); other && other->mountPoint == volume.mountPoint) return common;

    std::string own = joinPath(volume.root, ".TemporaryItems");
    // Whatever is at that name decides, whoever made it.
    std::ignore = createFolder(own, kPrivate, Permissions::Default);
    // The status is that of the item itself, so a link at this name is turned down, as is a folder
    // of another owner. Either way the common folder is used.
    const auto status = linkStatus(own);
    return status.isPresent() && S_ISDIR(status->st_mode) && status->st_uid == geteuid() ? own : common;
}

std::string topFolder() {
    return settings::isConfined() ? settings::machineRoot() : "/";
}

bool provideHome(const User& user) {
    // Outside confinement this only looks and creates nothing.
    if (!settings::isConfined()) return isThere(isFolder(user.home));
    if (!createMachineFolder(user.home, kPublic)) return false;
    // The home is hers where the system lets it be; one that stays root's is still a home to use.
    std::ignore = changeOwner(user.home, user.uid, user.gid);
    return true;
}

std::optional<std::string> processHomeFolder() {
    const auto user = userWithId(geteuid());
    if (!user) return std::nullopt;
    // A home that cannot be made is still this user's home; what is put there fails on its own.
    std::ignore = provideHome(*user);
    return std::string(withoutTrailingSlashes(user->home));
}

// Judges an item by the folder that holds it: "/usr/lib" counts because its parent is /usr. "/"
// counts as well, since its ".." is "/" again. A missing item or a plain file does not, and a
// fault is passed on rather than read as no.
Answer<bool> isSystemFolder(const std::string& path) {
    const auto status = linkStatus(path);
    if (!status.isKnown()) return Answer<bool>::failed(status.fault());
    if (!status.isPresent() || !(S_ISDIR(status->st_mode) || S_ISLNK(status->st_mode))) {
        return Answer<bool>::present(false);
    }

    // By identity, so that no other spelling of the path gets past.
    const auto parent = fileStatus(S_ISDIR(status->st_mode) ? joinPath(path, "..") : parentOf(path));
    if (!parent.isKnown()) return Answer<bool>::failed(parent.fault());
    if (!parent.isPresent()) return Answer<bool>::present(false);
    for (const char* folder : kSystemParents) {
        const auto system = fileStatus(folder);
        if (!system.isKnown()) return Answer<bool>::failed(system.fault());
        // A parent that this system lacks, such as /usr/local, is skipped.
        if (system.isPresent() && isSameItem(*system, *parent)) return Answer<bool>::present(true);
    }
    return Answer<bool>::present(false);
}

bool isInTrash(const std::string& path) {
    // The closing "/" demands something below the trash; the trash folder itself is not inside it.
    for (const char* trash : {"/.Trash/", "/.Trashes/", "/.local/share/Trash/"}) {
        if (path.find(trash) != path.npos) return true;
    }

    constexpr std::string_view kVolumeTrash = "/.Trash-";
    // In "/.Trash-1000/a" the digits run from index 8 to the "/" at 12, so it counts. "/.Trash-/a"
    // has no digits and "/.Trash-1000" nothing after them, so neither does. The search goes on
    // after a miss, as a later component may still match.
    for (size_t at = path.find(kVolumeTrash); at != path.npos; at = path.find(kVolumeTrash, at + 1)) {
        const size_t uid = at + kVolumeTrash.size();
        const size_t end = path.find_first_not_of("0123456789", uid);
        if (end != uid && end != path.npos && path[end] == '/') return true;
    }
    return false;
}

bool changeWorkingFolder(const std::string& path) {
    const UniqueFd folder = reachFolder(path);
    // Entering by descriptor takes exactly the folder that the walk reached, with no second
    // look-up of the path. The working folder remains after the descriptor is closed.
    return folder && fchdir(folder.get()) == 0;
}

}  // namespace platform
