#include "platform/file_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <tuple>

#include "platform/io.h"
#include "platform/path_walk.h"
#include "platform/places.h"

namespace platform {
namespace {

bool failWith(int error) {
    errno = error;
    return false;
}

Answer<FileStatus> statusAt(int parent, const std::string& name, int flags) {
    FileStatus status;
    if (fstatat(parent, name.c_str(), &status, flags) != 0) return Answer<FileStatus>::failed(errno);
    return Answer<FileStatus>::present(status);
}

Presence isFolderStatus(const Answer<FileStatus>& status) {
    if (!status.isPresent()) return Presence::unknownAs(status);
    return presentOrAbsent(S_ISDIR(status->st_mode));
}

// Some file systems leave the type out of their listings.
Presence isFolderEntry(int folder, const dirent64& entry) {
    if (entry.d_type != DT_UNKNOWN) return presentOrAbsent(entry.d_type == DT_DIR);
    return isFolderStatus(statusAt(folder, entry.d_name, AT_SYMLINK_NOFOLLOW));
}

// One removal of a tree, which stays on the mount of the item it was given.
class TreeRemoval {
public:
    enum class Outcome { Removed, KeptMountPoint, Failed };

    TreeRemoval(std::string path, const KeptMountPoint& kept) : path_(std::move(path)), kept_(kept) {}

    Outcome remove(int parent, const std::string& name);

private:
    Outcome removeFolder(int parent, const std::string& name);
    Outcome removeEntries(int folder);

    std::string path_;  // of the item at hand, for the notices
    const KeptMountPoint& kept_;
    std::optional<Mounting> mounting_;
};

TreeRemoval::Outcome TreeRemoval::remove(int parent, const std::string& name) {
    if (unlinkat(parent, name.c_str(), 0) == 0) return Outcome::Removed;
    if (errno != EISDIR) return Outcome::Failed;
    return removeFolder(parent, name);
}

TreeRemoval::Outcome TreeRemoval::removeFolder(int parent, const std::string& name) {
    // A folder that cannot be opened may still be empty.
    Outcome outcome = Outcome::Removed;
    if (const auto folder = openItselfAt(parent, name, O_DIRECTORY)) {
        const Mounting mounting = mountingOf(folder->fd.get(), folder->status);
        if (!mounting_) mounting_ = mounting;
        if (mounting != *mounting_) {
            if (kept_) kept_(path_);
            return Outcome::KeptMountPoint;
        }
        outcome = removeEntries(folder->fd.get());
        if (outcome == Outcome::Failed) return outcome;
    }
    if (unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0) return Outcome::Removed;
    return outcome == Outcome::KeptMountPoint && errno == ENOTEMPTY ? outcome : Outcome::Failed;
}

TreeRemoval::Outcome TreeRemoval::removeEntries(int folder) {
    std::vector<FolderEntry> entries;
    if (!readFolder(folder, entries)) return Outcome::Failed;

    Outcome outcome = Outcome::Removed;
    const size_t length = path_.size();
    for (const FolderEntry& entry : entries) {
        path_.append("/").append(entry.name);
        const Outcome entryOutcome = remove(folder, entry.name);
        path_.resize(length);
        if (entryOutcome == Outcome::Failed && errno != ENOENT) return entryOutcome;
        if (entryOutcome == Outcome::KeptMountPoint) outcome = entryOutcome;
    }
    return outcome;
}

bool changeOwnerAt(int parent, const std::string& name, uid_t owner, gid_t group) {
    const auto status = statusAt(parent, name, AT_SYMLINK_NOFOLLOW);
    if (!status.isPresent()) return failWith(status.whyNotPresent());
    if (status->st_uid == owner && status->st_gid == group) return true;
    return fchownat(parent, name.c_str(), owner, group, AT_SYMLINK_NOFOLLOW) == 0;
}

bool changeOwnerOf(const OpenItem& item, uid_t owner, gid_t group) {
    if (item.status.st_uid == owner && item.status.st_gid == group) return true;
    return fchown(item.fd.get(), owner, group) == 0;
}

// What is mounted below the folder is not part of it, and is left as it is; so is whatever cannot be listed
// or changed, as the caller was told.
void changeOwnerOfEntries(int folder, const Mounting& mounting, uid_t owner, gid_t group) {
    std::vector<FolderEntry> entries;
    std::ignore = readFolder(folder, entries);
    for (const FolderEntry& entry : entries) {
        if (!entry.isFolder) {
            std::ignore = changeOwnerAt(folder, entry.name, owner, group);
            continue;
        }
        const auto below = openItselfAt(folder, entry.name, O_DIRECTORY);
        if (!below || mountingOf(below->fd.get(), below->status) != mounting) continue;
        std::ignore = changeOwnerOf(*below, owner, group);
        changeOwnerOfEntries(below->fd.get(), mounting, owner, group);
    }
}

bool removeTreeNamed(int parent, const Place& place, const std::string& name, const std::string& path,
                     const KeptMountPoint& kept) {
    const ActingIn acting(place, parentOf(path));
    if (!acting) return false;
    switch (TreeRemoval(path, kept).remove(parent, name)) {
    case TreeRemoval::Outcome::Removed:
        return true;
    case TreeRemoval::Outcome::KeptMountPoint:
        errno = ENOTEMPTY;
        return false;
    case TreeRemoval::Outcome::Failed:
        return false;
    }
    return false;
}

// The system follows a link whose name ends in "/", whatever flags it is given.
std::string itemItself(const std::string& path) {
    return std::string(withoutTrailingSlashes(path));
}

// What may leave a user's place for root's: what she could have made herself. A folder's content stays in
// her place, whatever holds the folder; a link or a file with a second name may be her name for someone
// else's.
bool isHersAlone(const FileStatus& status, uid_t user) {
    return S_ISDIR(status.st_mode) || (status.st_uid == user && status.st_nlink == 1);
}

// She cannot write in root's folders, so an item leaves her place for one of root's with root's rights. It is
// then examined where she can no longer change it, and anything but hers alone (such as her hard link to
// someone else's file) is put back, or else its name is removed.
template <class Rename>
bool renameOutOf(const ParentFolder& from, const ParentFolder& to, Rename rename) {
    if (!rename(from.fd.get(), from.name.c_str(), to.fd.get(), to.name.c_str())) return false;
    const auto moved = statusAt(to.fd.get(), to.name, AT_SYMLINK_NOFOLLOW);
    if (moved.isPresent() && isHersAlone(*moved, from.place.user->uid)) return true;
    if (renameat2(to.fd.get(), to.name.c_str(), from.fd.get(), from.name.c_str(), RENAME_NOREPLACE) != 0) {
        unlinkat(to.fd.get(), to.name.c_str(), 0);
    }
    errno = kRefusedPlace;
    return false;
}

enum class Renaming { Move, Exchange };

// Runs a rename of the last name of `source` to that of `target`, each in the folder that holds it. It acts
// in the place that the item leaves, so that what someone put under the name goes only where she could move
// it herself. Out of a place of root's own it acts as root, which is how root's work folder hands an item
// over: a rename never follows a link or writes through a hard link, and the user's place only gains a name.
template <class Rename>
bool renameBetween(const std::string& source, const std::string& target, Renaming renaming, Rename rename) {
    const auto from = reachParent(source);
    const auto to = from ? reachParent(target) : std::nullopt;
    if (!to) return false;
    if (to->place.refused()) {
        const ActingIn refused(to->place, to->folder);
        return false;
    }
    const bool leavesHerPlace = from->place.kind == PlaceKind::ConsoleUser && from->place.user &&
                                to->place.kind == PlaceKind::Own && renaming == Renaming::Move;
    if (leavesHerPlace) return renameOutOf(*from, *to, rename);
    const ActingIn acting(from->place, from->folder);
    return acting && rename(from->fd.get(), from->name.c_str(), to->fd.get(), to->name.c_str());
}

}  // namespace

Mounting mountingOf(int fd, const FileStatus& status) {
    struct statx mount {};
    const bool known =
        statx(fd, "", AT_EMPTY_PATH, STATX_MNT_ID, &mount) == 0 && (mount.stx_mask & STATX_MNT_ID);
    return {.device = status.st_dev, .mount = known ? mount.stx_mnt_id : 0};
}

Answer<FileStatus> linkStatus(const std::string& path) {
    return statusAt(AT_FDCWD, path, AT_SYMLINK_NOFOLLOW);
}

Answer<FileStatus> fileStatus(const std::string& path) {
    return statusAt(AT_FDCWD, path, 0);
}

Presence isFolder(const std::string& path) {
    return isFolderStatus(fileStatus(path));
}

Presence isRealFolder(const std::string& path) {
    return isFolderStatus(linkStatus(path));
}

Answer<std::string> realPath(const std::string& path) {
    const Handle<char, free> resolved(realpath(path.c_str(), nullptr));
    if (!resolved) return Answer<std::string>::failed(errno);
    return Answer<std::string>::present(resolved.get());
}

std::optional<std::string> linkText(const std::string& path) {
    return linkTextAt(AT_FDCWD, path);
}

std::optional<std::string> linkTextAt(int parent, const std::string& name) {
    std::array<char, PATH_MAX> text;  // the kernel makes no longer link
    const ssize_t length = readlinkat(parent, name.c_str(), text.data(), text.size());
    if (length < 0) return std::nullopt;
    return std::string(text.data(), static_cast<size_t>(length));
}

Presence liesInside(const std::string& path, const std::string& folder) {
    const auto outer = linkStatus(folder);
    if (!outer.isPresent()) return Presence::unknownAs(outer);
    if (!S_ISDIR(outer->st_mode)) return Presence::absent();

    std::string ancestor = parentOf(path);
    for (auto status = fileStatus(ancestor); !status.isPresent(); status = fileStatus(ancestor)) {
        if (!status.isKnown()) return Presence::unknownAs(status);
        if (ancestor == parentOf(ancestor)) break;
        ancestor = parentOf(ancestor);
    }
    const auto real = realPath(ancestor);
    if (!real.isKnown()) return Presence::unknownAs(real);
    for (ancestor = real.isPresent() ? *real : "/";; ancestor = parentOf(ancestor)) {
        const auto status = fileStatus(ancestor);
        if (!status.isKnown()) return Presence::unknownAs(status);
        if (status.isPresent() && isSameItem(*status, *outer)) return Presence::present({});
        if (ancestor == "/") return Presence::absent();
    }
}

std::string parentOf(std::string_view path) {
    path = withoutTrailingSlashes(path);
    const size_t slash = path.rfind('/');
    if (slash == path.npos) return ".";
    return std::string(withoutTrailingSlashes(path.substr(0, slash + 1)));
}

std::string nameOf(std::string_view path) {
    path = withoutTrailingSlashes(path);
    if (path.empty()) return ".";
    return std::string(path == "/" ? path : path.substr(path.rfind('/') + 1));
}

std::string joinPath(std::string_view folder, std::string_view name) {
    name.remove_prefix(std::min(name.find_first_not_of('/'), name.size()));
    std::string path;
    path.reserve(folder.size() + 1 + name.size());
    path += folder;
    if (!folder.ends_with('/')) path += '/';
    path += name;
    return path;
}

std::string_view withoutTrailingSlashes(std::string_view path) {
    while (path.size() > 1 && path.ends_with('/')) {
        path.remove_suffix(1);
    }
    return path;
}

std::string withoutDots(std::string_view path) {
    const bool absolute = path.starts_with('/');
    std::vector<std::string_view> names;
    while (!path.empty()) {
        const size_t end = path.find('/');
        const std::string_view name = path.substr(0, end);
        if (name == "..") {
            if (!names.empty() && names.back() != "..") {
                names.pop_back();
            } else if (!absolute) {
                names.push_back(name);
            }
        } else if (!name.empty() && name != ".") {
            names.push_back(name);
        }
        if (end == std::string_view::npos) break;
        path.remove_prefix(end + 1);
    }
    std::string result = absolute ? "/" : "";
    for (const std::string_view name : names) {
        if (!result.empty() && !result.ends_with('/')) result += '/';
        result += name;
    }
    return result.empty() ? "." : result;
}

std::string_view extensionOf(std::string_view path) {
    const size_t at = path.find_last_of("./");
    return at != path.npos && path[at] == '.' ? path.substr(at) : std::string_view();
}

UniqueFd openFolder(const std::string& path) {
    return UniqueFd(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

UniqueFd openRealFolder(int parent, const std::string& name) {
    return UniqueFd(
        openat(parent, itemItself(name).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

bool readFolder(int folder, std::vector<FolderEntry>& entries) {
    alignas(dirent64) std::array<char, 16 * 1024> buffer;
    ssize_t size = 0;
    while ((size = getdents64(folder, buffer.data(), buffer.size())) > 0) {
        for (ssize_t offset = 0; offset < size;) {
            const auto& entry = *reinterpret_cast<const dirent64*>(buffer.data() + offset);
            offset += entry.d_reclen;
            const std::string_view name = entry.d_name;
            if (name == "." || name == "..") continue;
            const Presence isFolder = isFolderEntry(folder, entry);
            if (!isFolder.isKnown()) return failWith(isFolder.fault());
            entries.push_back({std::string(name), isFolder.isPresent()});
        }
    }
    return size == 0;
}

Answer<std::vector<FolderEntry>> listFolder(const std::string& path) {
    using Listing = Answer<std::vector<FolderEntry>>;
    const UniqueFd folder = openFolder(path);
    std::vector<FolderEntry> entries;
    if (!folder || !readFolder(folder.get(), entries)) return Listing::failed(errno);
    return Listing::present(std::move(entries));
}

bool createFolder(const std::string& path, mode_t mode, Permissions permissions) {
    const auto parent = reachParent(path);
    if (!parent) return false;
    const ActingIn acting(parent->place, parent->folder);
    if (!acting || mkdirat(parent->fd.get(), parent->name.c_str(), mode) != 0) return false;
    if (permissions == Permissions::Default) return true;

    // Through a descriptor: whoever owns the parent could put a link in the folder's place.
    const UniqueFd folder = openRealFolder(parent->fd.get(), parent->name);
    const bool exactMode = permissions == Permissions::FromParent;
    if (!folder || (exactMode && fchmod(folder.get(), mode) != 0)) {
        const int error = errno;
        // What the folder's removal meets matters less than why it could not be made as asked.
        std::ignore = unlinkat(parent->fd.get(), parent->name.c_str(), AT_REMOVEDIR);
        return failWith(error);
    }
    // The owner is taken over where the system allows it; a folder of this process's own is still usable.
    if (const auto holder = statusAt(parent->fd.get(), "", AT_EMPTY_PATH); holder.isPresent()) {
        std::ignore = fchown(folder.get(), holder->st_uid, holder->st_gid);
    }
    return true;
}

bool createFolders(const std::string& path, mode_t mode, Permissions permissions) {
    const auto status = fileStatus(path);
    if (status.isPresent()) return S_ISDIR(status->st_mode) || failWith(ENOTDIR);
    const std::string parent = parentOf(path);
    if (!status.isKnown()) return failWith(status.fault());
    if (path.empty() || parent == path) return failWith(ENOENT);
    if (!createFolders(parent, mode, permissions)) return false;
    if (createFolder(path, mode, permissions)) return true;
    if (errno != EEXIST) return false;
    const Presence folder = isFolder(path);
    return folder.isPresent() || failWith(folder.isKnown() ? EEXIST : folder.fault());
}

constexpr std::string_view kUnusedNameStem = ".temp";
constexpr std::string_view kUnusedNameLetters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr size_t kUnusedNameNoise = 6;

std::optional<std::string> unusedNameIn(const std::string& folder) {
    constexpr std::string_view kLetters = kUnusedNameLetters;
    constexpr int kAttempts = 100;

    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        std::array<unsigned char, kUnusedNameNoise> noise;
        if (getentropy(noise.data(), noise.size()) != 0) break;
        std::string path = joinPath(folder, std::string(kUnusedNameStem));
        for (const unsigned char byte : noise) {
            path += kLetters[byte % kLetters.size()];
        }
        const auto status = linkStatus(path);
        if (status.isAbsent()) return path;
        if (!status.isKnown()) {
            errno = status.fault();
            return std::nullopt;
        }
    }
    errno = EEXIST;
    return std::nullopt;
}

bool isUnusedNameForm(std::string_view name) {
    return name.size() == kUnusedNameStem.size() + kUnusedNameNoise && name.starts_with(kUnusedNameStem) &&
           name.find_first_not_of(kUnusedNameLetters, kUnusedNameStem.size()) == std::string_view::npos;
}

bool renameWithoutReplacing(const std::string& source, const std::string& target) {
    return renameBetween(source, target, Renaming::Move, [](int from, const char* fromName, int to, const char* toName) {
        if (renameat2(from, fromName, to, toName, RENAME_NOREPLACE) == 0) return true;
        if (errno != EINVAL && errno != ENOSYS) return false;

        // The file system does not know the flag.
        const auto status = statusAt(to, toName, AT_SYMLINK_NOFOLLOW);
        if (status.isAbsent()) return renameat(from, fromName, to, toName) == 0;
        return failWith(status.isKnown() ? EEXIST : status.fault());
    });
}

bool renameReplacing(const std::string& source, const std::string& target) {
    return renameBetween(source, target, Renaming::Move, [](int from, const char* fromName, int to, const char* toName) {
        return renameat(from, fromName, to, toName) == 0;
    });
}

bool exchangeAtomically(const std::string& first, const std::string& second) {
    return renameBetween(first, second, Renaming::Exchange, [](int from, const char* fromName, int to, const char* toName) {
        return renameat2(from, fromName, to, toName, RENAME_EXCHANGE) == 0;
    });
}

bool exchangeItems(const std::string& first, const std::string& second) {
    if (exchangeAtomically(first, second)) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;

    const auto aside = unusedNameIn(parentOf(second));
    if (!aside || !renameWithoutReplacing(second, *aside)) return false;
    // Each step back is taken only where the one before it came back, and the failure reported is the one
    // that stopped the exchange, whatever the steps back meet.
    const bool moved = renameWithoutReplacing(first, second);
    if (moved && renameWithoutReplacing(*aside, first)) return true;
    const int error = errno;
    if (!moved || renameWithoutReplacing(second, first)) std::ignore = renameWithoutReplacing(*aside, second);
    return failWith(error);
}

bool removeTree(const std::string& path, const KeptMountPoint& kept) {
    // No folder can be removed by these names, and finding that out must not cost it its content.
    if (const std::string name = nameOf(path);
        !path.empty() && (name == "." || name == ".." || name == "/")) {
        errno = EINVAL;
        return false;
    }
    const auto parent = reachParent(path);
    return parent && removeTreeNamed(parent->fd.get(), parent->place, parent->name, itemItself(path), kept);
}

bool removeTreeAt(int parent, const std::string& name, const KeptMountPoint& kept) {
    return removeTreeNamed(parent, placeOfFolder(parent), name, name, kept);
}

bool removeItem(const std::string& path) {
    const auto parent = reachParent(path);
    if (!parent) return false;
    const ActingIn acting(parent->place, parent->folder);
    if (!acting) return false;
    if (unlinkat(parent->fd.get(), parent->name.c_str(), 0) == 0) return true;
    return errno == EISDIR && unlinkat(parent->fd.get(), parent->name.c_str(), AT_REMOVEDIR) == 0;
}

bool removeFolder(const std::string& path) {
    const auto parent = reachParent(path);
    if (!parent) return false;
    const ActingIn acting(parent->place, parent->folder);
    return acting && unlinkat(parent->fd.get(), parent->name.c_str(), AT_REMOVEDIR) == 0;
}

bool createLink(const std::string& text, const std::string& path) {
    const auto parent = reachParent(path);
    if (!parent) return false;
    const ActingIn acting(parent->place, parent->folder);
    return acting && symlinkat(text.c_str(), parent->fd.get(), parent->name.c_str()) == 0;
}

bool changeOwner(const std::string& path, uid_t owner, gid_t group) {
    const auto parent = reachParent(path);
    if (!parent) return false;
    const ActingIn acting(parent->place, parent->folder);
    return acting && changeOwnerAt(parent->fd.get(), parent->name, owner, group);
}

void changeOwnerBelow(const std::string& folder, uid_t owner, gid_t group) {
    if (const auto top = openItself(itemItself(folder), O_DIRECTORY)) {
        // In the place that holds the folder, which giving the folder away first does not change.
        const ActingIn acting(top->place, folder);
        if (acting) changeOwnerOfEntries(top->fd.get(), mountingOf(top->fd.get(), top->status), owner, group);
    }
}

}  // namespace platform
