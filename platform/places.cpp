#include "platform/places.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <utility>
#include <vector>

#include "platform/file_tree.h"
#include "platform/folders.h"
#include "platform/settings.h"

namespace platform {
namespace {

std::atomic<RefusedPlaceReporter> refusedPlaceReporter{nullptr};

// The folders that KeptByRoot guards on this thread, innermost last.
thread_local std::vector<std::pair<dev_t, ino_t>> keptFolders;

bool isKeptByRoot(const struct stat& folder) {
    return folder.st_uid == kRootUser &&
           std::ranges::find(keptFolders, std::pair(folder.st_dev, folder.st_ino)) != keptFolders.end();
}

// Root's group, and the administrators' where the system has one, is root's own.
bool isRootsGroup(gid_t group) {
    static const gid_t administrators = groupNamed("admin").value_or(kRootGroup);
    return group == kRootGroup || group == administrators;
}

// The temporary folder is everyone's, but its sticky bit keeps others from renaming or removing what root
// makes there, and root makes its items there under fresh names: its own temporary items stay root's, and
// need nobody at the machine.
bool isTemporaryFolder(const struct stat& folder) {
    if ((folder.st_mode & S_ISVTX) == 0) return false;
    struct stat temporary {};
    return stat(joinPath(topFolder(), "tmp").c_str(), &temporary) == 0 && isSameItem(temporary, folder);
}

// Who is at the machine is asked for each place, and looking her up reads the user database: the last
// answer is kept for as long as the setting that names her stays the same.
std::optional<User> consoleUserNow() {
    const auto name = settings::consoleUserName();
    if (!name) return consoleUser();
    thread_local std::optional<std::pair<std::string, User>> last;
    if (last && last->first == *name) return last->second;
    auto user = consoleUser();
    if (user) last.emplace(*name, *user);
    return user;
}

Place consoleUsersPlace(uid_t owner) {
    auto user = consoleUserNow();
    if (!user) return {.kind = PlaceKind::Unattended, .owner = owner, .user = std::nullopt};
    if (user->uid == kRootUser) return {.kind = PlaceKind::Own, .owner = owner, .user = std::nullopt};
    return {.kind = PlaceKind::ConsoleUser, .owner = owner, .user = std::move(user)};
}

// For a process of root's.
Place placeOfOwner(const struct stat& folder) {
    const uid_t owner = folder.st_uid;
    if (owner == kRootUser) {
        if (!othersMayWrite(folder) || isTemporaryFolder(folder) || isKeptByRoot(folder)) {
            return {.kind = PlaceKind::Own, .owner = owner, .user = std::nullopt};
        }
        return consoleUsersPlace(owner);
    }
    auto console = consoleUserNow();
    if (console && console->uid == owner) {
        return {.kind = PlaceKind::ConsoleUser, .owner = owner, .user = std::move(console)};
    }
    return {.kind = PlaceKind::OtherUser, .owner = owner, .user = userWithId(owner)};
}

}  // namespace

bool isTrustedOwner(uid_t owner) {
    return owner == kRootUser || owner == geteuid();
}

bool othersMayWrite(const struct stat& folder) {
    if ((folder.st_mode & S_IWOTH) != 0) return true;
    return (folder.st_mode & S_IWGRP) != 0 && !(folder.st_uid == kRootUser && isRootsGroup(folder.st_gid));
}

Place placeOf(const struct stat& folder) {
    const uid_t self = geteuid();
    const uid_t owner = folder.st_uid;
    if (self != kRootUser) return {.kind = PlaceKind::Own, .owner = owner, .user = std::nullopt};
    Place place = placeOfOwner(folder);
    place.shared = othersMayWrite(folder);
    return place;
}

Place placeOfFolder(int folder) {
    struct stat status {};
    if (fstatat(folder, "", &status, AT_EMPTY_PATH) != 0) {
        return {.kind = PlaceKind::Unattended,
                .owner = static_cast<uid_t>(-1),
                .user = std::nullopt,
                .fault = errno};
    }
    return placeOf(status);
}

ActingIn::ActingIn(const Place& place, std::string_view folder) {
    // A look that failed says nothing of whose the folder is: its failure is the answer.
    if (place.fault != 0) {
        errno = place.fault;
        ok_ = false;
        return;
    }
    if (place.refused()) {
        if (const auto report = refusedPlaceReporter.load(); report && !folder.empty()) report(folder, place);
        errno = kRefusedPlace;
        ok_ = false;
        return;
    }
    if (place.kind != PlaceKind::ConsoleUser || !place.user) return;
    access_.emplace(*place.user);
    if (!*access_) {
        errno = EPERM;
        ok_ = false;
    }
}

ActingIn::~ActingIn() {
    // Whatever failed inside keeps its reason once root's rights are back.
    const int error = errno;
    access_.reset();
    errno = error;
}

KeptByRoot::KeptByRoot(int folder) {
    struct stat status {};
    if (fstat(folder, &status) != 0 || status.st_uid != kRootUser) return;
    keptFolders.emplace_back(status.st_dev, status.st_ino);
    kept_ = true;
}

KeptByRoot::~KeptByRoot() {
    if (kept_) keptFolders.pop_back();
}

std::string describePlace(const std::string& folder, const Place& place) {
    auto user = place.user ? place.user : userWithId(place.owner);
    const std::string name = user ? user->name : "an unknown user";
    return "the folder '" + folder + "' of " + name + " (uid " + std::to_string(place.owner) + ")";
}

void setRefusedPlaceReporter(RefusedPlaceReporter reporter) {
    refusedPlaceReporter.store(reporter);
}

}  // namespace platform
