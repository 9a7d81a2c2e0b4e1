#include "platform/places.h"

#include <unistd.h>

#include <cerrno>

namespace platform {
namespace {

// Others than the owner (and root) can change the names in it.
bool openToOthers(const struct stat& folder) {
    return (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

Place consoleUsersPlace(uid_t owner) {
    auto user = consoleUser();
    if (!user) return {.kind = PlaceKind::Unattended, .owner = owner, .user = std::nullopt};
    if (user->uid == kRootUser) return {.kind = PlaceKind::Own, .owner = owner, .user = std::nullopt};
    return {.kind = PlaceKind::ConsoleUser, .owner = owner, .user = std::move(user)};
}

}  // namespace

bool isTrustedOwner(uid_t owner) {
    return owner == kRootUser || owner == geteuid();
}

Place placeOf(const struct stat& folder) {
    const uid_t self = geteuid();
    const uid_t owner = folder.st_uid;
    if (self != kRootUser) return {.kind = PlaceKind::Own, .owner = owner, .user = std::nullopt};
    if (owner == kRootUser) {
        if (!openToOthers(folder)) return {.kind = PlaceKind::Own, .owner = owner, .user = std::nullopt};
        return consoleUsersPlace(owner);
    }
    auto console = consoleUser();
    if (console && console->uid == owner) {
        return {.kind = PlaceKind::ConsoleUser, .owner = owner, .user = std::move(console)};
    }
    return {.kind = PlaceKind::OtherUser, .owner = owner, .user = userWithId(owner)};
}

ActingIn::ActingIn(const Place& place) {
    if (place.refused()) {
        errno = EACCES;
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

ActingIn::~ActingIn() = default;

std::string describePlace(const std::string& folder, const Place& place) {
    const std::string name = place.user ? place.user->name : "an unknown user";
    return "the folder '" + folder + "' of " + name + " (uid " + std::to_string(place.owner) + ")";
}

}  // namespace platform
