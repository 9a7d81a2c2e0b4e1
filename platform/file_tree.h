#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/answer.h"
#include "platform/handles.h"

// Examining, listing, renaming and removing. A question answers present, absent or the errno that kept it
// from knowing (platform/answer.h); any other failure leaves its reason in errno. Whatever changes an item
// reaches the folder that holds it one name at a time (platform/path_walk.h) and acts on the last name there,
// so a link that someone put above it in the place of a folder takes nothing to that link's target unless
// the walk follows it; a refused link fails with ELOOP.
namespace platform {

using FileStatus = struct stat;

// Of the item itself, and of what it leads to if it is a link.
Answer<FileStatus> linkStatus(const std::string& path);
Answer<FileStatus> fileStatus(const std::string& path);

// Whether a folder is at the path: an item of another kind answers absent. The first follows a link; to the
// second, a link is no folder.
Presence isFolder(const std::string& path);
Presence isRealFolder(const std::string& path);

inline bool isSameItem(const FileStatus& a, const FileStatus& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Where an open item is mounted. A mount point differs from the folder that holds it, also where the same
// device is mounted there again.
struct Mounting {
    dev_t device;
    uint64_t mount;  // 0 where the system cannot tell

    bool operator==(const Mounting&) const = default;
};
Mounting mountingOf(int fd, const FileStatus& status);

// Absolute and free of links, "." and "..". The item must exist.
Answer<std::string> realPath(const std::string& path);

// The whole text of a link.
[[nodiscard]] std::optional<std::string> linkText(const std::string& path);
[[nodiscard]] std::optional<std::string> linkTextAt(int parent, const std::string& name);

// Whether `path`, which need not exist, lies below the folder `folder` (present) or not (absent, also when
// `folder` is no folder). Links are followed except as the last component of either.
Presence liesInside(const std::string& path, const std::string& folder);

// POSIX dirname and basename, and the two joined by one "/". Only the text is examined.
std::string parentOf(std::string_view path);
std::string nameOf(std::string_view path);
std::string joinPath(std::string_view folder, std::string_view name);

// "/" stays as it is.
std::string_view withoutTrailingSlashes(std::string_view path);

// The path with "." and every name that ".." undoes taken out, from the text alone; ".." above the start of
// a relative path stays, and above "/" is "/".
std::string withoutDots(std::string_view path);

// From the last "." of the last component on; empty if it has none.
std::string_view extensionOf(std::string_view path);

struct FolderEntry {
    std::string name;
    bool isFolder = false;  // a link to a folder is not
};

[[nodiscard]] UniqueFd openFolder(const std::string& path);

// Fails if `name` is a link. `parent` is an open folder or AT_FDCWD.
[[nodiscard]] UniqueFd openRealFolder(int parent, const std::string& name);

// Appends the entries but "." and ".." in the file system's order. False if the listing ended early, also
// where the kind of an entry could not be told.
[[nodiscard]] bool readFolder(int folder, std::vector<FolderEntry>& entries);
Answer<std::vector<FolderEntry>> listFolder(const std::string& path);

enum class Permissions {
    Default,          // the mode less the umask, and the caller as owner
    FromParent,       // exactly the mode, and where possible the owner and group of the parent folder
    OwnerFromParent,  // the mode less the umask, and where possible the owner and group of the parent folder
};

// Fails if anything is at the path.
[[nodiscard]] bool createFolder(const std::string& path, mode_t mode, Permissions permissions);

// The same with the missing parents. True if the path leads to a folder afterwards, whoever made it.
[[nodiscard]] bool createFolders(const std::string& path, mode_t mode, Permissions permissions);

// ".temp" and six random characters in `folder`: a name that is free now, but not reserved.
[[nodiscard]] std::optional<std::string> unusedNameIn(const std::string& folder);

// Whether `name` has the form of the names that unusedNameIn gives.
bool isUnusedNameForm(std::string_view name);

// Fails with EEXIST if anything is at `target`.
[[nodiscard]] bool renameWithoutReplacing(const std::string& source, const std::string& target);

// Replaces whatever is at `target` but a folder that has entries, as rename does.
[[nodiscard]] bool renameReplacing(const std::string& source, const std::string& target);

// Exchanges two items in one step, which not every file system can do.
[[nodiscard]] bool exchangeAtomically(const std::string& first, const std::string& second);

// The same, by three renames where it must. `first` and `second` are on one volume.
[[nodiscard]] bool exchangeItems(const std::string& first, const std::string& second);

// Told the path of each mount point that a removal keeps: below `path`, or below `name` for removeTreeAt.
using KeptMountPoint = std::function<void(const std::string& path)>;

// Removes an item with everything below it, up to the first failure. A link is removed, never entered. A
// folder on another device than the item is a mount point: it is kept with everything on it and the rest
// is removed, but the folders that hold it stay, and the removal fails with ENOTEMPTY as it does for a folder
// that is not empty.
[[nodiscard]] bool removeTree(const std::string& path, const KeptMountPoint& kept = {});
[[nodiscard]] bool removeTreeAt(int parent, const std::string& name, const KeptMountPoint& kept = {});

// Removes a file, a link or an empty folder, as remove does.
[[nodiscard]] bool removeItem(const std::string& path);

// Removes an empty folder.
[[nodiscard]] bool removeFolder(const std::string& path);

// Makes `path` a link with this text. Fails if anything is there.
[[nodiscard]] bool createLink(const std::string& text, const std::string& path);

// Changes the owner of an item, never of what a link leads to. An item that already has that owner is left
// alone, and so keeps its set-user-id bit.
[[nodiscard]] bool changeOwner(const std::string& path, uid_t owner, gid_t group);

// The same for everything below a folder, as far as possible, but for what is mounted there.
void changeOwnerBelow(const std::string& folder, uid_t owner, gid_t group);

}  // namespace platform
