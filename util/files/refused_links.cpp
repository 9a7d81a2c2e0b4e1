#include "platform/path_walk.h"
#include "platform/places.h"
#include "platform/users.h"
#include "util/log/host_log.h"

namespace {

constexpr NB::HostLog kLog("PathWalk");

// One line for each refusal, whichever operation met the link: the operation fails with its own status.
void logRefusal(const platform::RefusedLink& refusal) {
    const auto owner = platform::userWithId(refusal.owner);
    kLog.warn("Not following the link '%s' of %s (uid %u) on the way to '%s'", refusal.link,
              owner ? owner->name : std::string("an unknown user"), refusal.owner, refusal.path);
}

// One line for each action refused because of whose place it was in; the action fails with its own status.
void logRefusedPlace(std::string_view folder, const platform::Place& place) {
    const char* why = place.kind == platform::PlaceKind::Unattended
                          ? "others may write in it, and nobody is at the machine"
                          : "it is neither root's nor the console user's";
    kLog.warn("Not acting in %s: %s", platform::describePlace(std::string(folder), place), why);
}

// Set as the library is loaded, before any thread can walk a path.
[[maybe_unused]] const bool kRegistered = (platform::setRefusedLinkReporter(&logRefusal),
                                           platform::setRefusedPlaceReporter(&logRefusedPlace), true);

}  // namespace
