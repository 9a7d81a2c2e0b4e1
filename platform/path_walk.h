#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "platform/handles.h"
#include "platform/io.h"
#include "platform/places.h"

// Reaching a path where other users may write. A path is taken one name at a time from a folder that this
// process trusts ("/" for an absolute path, the working folder for a relative one), and no name is followed
// through a link unless that link is safe:
// - a link of this process's own user, or of root, is followed;
// - a link of another user is followed only in a folder of that same user, and only to an item of that user
//   or to one in a folder of that user. So a link in someone's home that leads to root's or to another
//   user's things is never followed, and neither is a link that someone planted in a shared folder such as
//   one of mode 01777.
// In a folder of another user's, a link counts as hers whoever made it, since she can move any link there.
// A refused link fails the walk with ELOOP, after the reporter (if one is set) has been told of it. Every
// other failure leaves its reason in errno. Real folders are entered as they are: only a link can lead a walk
// to something that its user could not reach herself.
namespace platform {

// The folder that holds the last name of a path, open for use with the *at calls, and that name. Whatever is
// done to the name is done inside an ActingIn of `place`.
struct ParentFolder {
    UniqueFd fd;         // O_DIRECTORY: readable where this process may read it, else O_PATH
    std::string name;    // one name: never empty, "." or ".."
    Place place;         // whose place the folder is
    std::string folder;  // its path, for the log
};

// The folder holding the last name of `path`. ".." is taken from the text before the walk, so it never leads
// back from where a link led. Trailing slashes are ignored; "/" and paths whose last name is "." or ".." have
// no such folder (EINVAL).
[[nodiscard]] std::optional<ParentFolder> reachParent(const std::string& path);

// The folder at `path`, whose last name may itself be a safe link; opened as ParentFolder::fd is.
[[nodiscard]] UniqueFd reachFolder(const std::string& path);

// The folder at `path` by one lookup that no link may take part in: where one stands in the way this fails
// with ELOOP, and reports nothing, so that the caller can take the walk name by name instead. Opened as
// ParentFolder::fd is.
std::optional<OpenItem> reachFolderWithoutLinks(const std::string& path);

// What `path` leads to, opened with `flags` (as for open, O_NOFOLLOW added): its last name may be a safe link
// too, and is followed as the others are.
[[nodiscard]] UniqueFd reachTarget(const std::string& path, int flags);

// While it lives, every path below `path` (absolute, without links, "." or "..") is reached from `folder`,
// which the caller opened and checked, and not by name: whatever is renamed into `path` meanwhile is never
// reached. The innermost of nested holds counts. `folder` must stay open for as long as the hold lives.
class FolderHold {
public:
    FolderHold(std::string path, int folder);
    FolderHold(const FolderHold&) = delete;
    FolderHold& operator=(const FolderHold&) = delete;
    ~FolderHold();

private:
    std::string path_;
};

// Whether a hold has put this folder in the place of its path now.
bool isHeldFolder(const struct stat& folder);

// What a refusal is told with: the path that was asked for, the link that was not followed and its owner.
struct RefusedLink {
    const std::string& path;
    const std::string& link;
    uid_t owner;
};
using RefusedLinkReporter = void (*)(const RefusedLink& refusal);

// Set once, before any walk; the reporter is called on the walking thread.
void setRefusedLinkReporter(RefusedLinkReporter reporter);

}  // namespace platform
