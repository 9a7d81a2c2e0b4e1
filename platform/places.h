#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <optional>
#include <string>
#include <string_view>

#include "platform/users.h"

// Whose place a folder is. Root acts in a place that another user can change only with that user's rights,
// so that whatever she arranges there (a hard link, a folder made ahead of time, a name renamed under root's
// feet) leads root nowhere that she could not go herself.
namespace platform {

enum class PlaceKind {
    Own,          // root's, or this process's own user's: the machine root's folders, work folders, databases
    ConsoleUser,  // her folder, or a shared folder such as one of mode 01777 while she is at the machine
    OtherUser,    // a folder of someone who is neither: refused, since what root put there would be theirs
    Unattended,   // a shared folder while nobody is at the machine: refused for the same reason
};

struct Place {
    PlaceKind kind = PlaceKind::Own;
    uid_t owner = 0;           // of the folder itself
    std::optional<User> user;  // whose rights act there: the console user, for ConsoleUser
    bool shared = false;       // someone besides its owner and root's group may change the names in it
    int fault = 0;             // why the folder could not be examined, which leaves it Unattended

    bool refused() const { return kind == PlaceKind::OtherUser || kind == PlaceKind::Unattended; }

    // Whether nobody but root can put a name here. Elsewhere a file with a second name may be someone's
    // hard link to a file that is not theirs.
    bool rootsAlone() const { return kind == PlaceKind::Own && !shared; }
};

// Root, or the user this process runs as: whoever else owns an item could have made it or put it there.
bool isTrustedOwner(uid_t owner);

// Whose place the folder with this status is, for a process of this effective user. A process that is not
// root acts everywhere with its own rights, so to it every folder is its own. A root folder that only root's
// group can write besides root is root's own; a user's folder that others can write is shared, as a root
// folder open to all is.
Place placeOf(const struct stat& folder);

// The same for an open folder or AT_FDCWD; a folder that cannot be examined is nobody's to act in
// (Unattended), and keeps the errno that says why.
Place placeOfFolder(int folder);

// Whether someone besides the folder's owner, and besides root's group in a folder of root's, may change
// the names in it.
bool othersMayWrite(const struct stat& folder);

// The errno of an action refused because of whose place it was in. What failed so is told once through the
// reporter below; callers treat it as they treat a refused link (ELOOP), which is the other refusal.
inline constexpr int kRefusedPlace = EUSERS;
inline bool isRefusal(int error) {
    return error == ELOOP || error == kRefusedPlace;
}

// While it lives, the calling thread acts on names in `place` with the rights of its user: file-system
// ids and supplementary groups, per thread, restored on every way out. In a place of root's own it changes
// nothing. False when the thread could not take on those rights, or the place is refused (kRefusedPlace,
// after the reporter is told of `folder`, the folder's path, or the errno of a folder that could not be
// examined); errno says why.
class [[nodiscard]] ActingIn {
public:
    explicit ActingIn(const Place& place, std::string_view folder = {});
    ActingIn(const ActingIn&) = delete;
    ActingIn& operator=(const ActingIn&) = delete;
    ~ActingIn();

    explicit operator bool() const { return ok_; }

private:
    std::optional<FileAccessAs> access_;
    bool ok_ = true;
};

// While it lives, the calling thread counts the root folder that `folder` holds open (or nothing, for -1) as
// a place of root's own, even though others may write it: for a folder that root keeps for the files of all
// users, and in which it sets aside whatever another user put under its names. It stays shared, so no file
// with a second name is changed there.
class [[nodiscard]] KeptByRoot {
public:
    explicit KeptByRoot(int folder);
    KeptByRoot(const KeptByRoot&) = delete;
    KeptByRoot& operator=(const KeptByRoot&) = delete;
    ~KeptByRoot();

private:
    bool kept_ = false;
};

// For the log: "the folder '…' of NAME (uid N)".
std::string describePlace(const std::string& folder, const Place& place);

// Told of each refused place, on the acting thread; set once, before any action.
using RefusedPlaceReporter = void (*)(std::string_view folder, const Place& place);
void setRefusedPlaceReporter(RefusedPlaceReporter reporter);

}  // namespace platform
