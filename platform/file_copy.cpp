#include "platform/file_copy.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <tuple>
#include <vector>

#include "platform/durability.h"
#include "platform/file_attributes.h"
#include "platform/file_tree.h"
#include "platform/io.h"
#include "platform/path_walk.h"
#include "platform/places.h"

namespace platform {
namespace {

// Until it is complete, a copy is open to nobody but its maker.
constexpr mode_t kUnfinishedFile = 0600;
constexpr mode_t kUnfinishedFolder = 0700;

// A name in an open folder, and whose place that folder is. Walking by descriptor keeps a link that appears
// meanwhile from diverting the copy; acting there with the rights of the place's user keeps a hard link that
// she put there from leading to what she could not read or change.
struct NameIn {
    int folder;
    std::string name;
    const Place& place;

    const char* c_str() const { return name.c_str(); }
};

bool failWith(int error) {
    errno = error;
    return false;
}

// What the clean-up meets is not the failure that the caller reports.
void discard(const NameIn& place) {
    const int error = errno;
    std::ignore = removeTreeAt(place.folder, place.name);
    errno = error;
}

// A fault of a question fails the copy with its errno.
bool failedAnswer(const auto& answer) {
    return failWith(answer.fault());
}

// The caller may not make this change, or the file system keeps no such thing.
bool wasRefused() {
    return errno == EPERM || errno == ENOTSUP || errno == EINVAL;
}

// A new file is its maker's: made in a user's place, it is hers.
UniqueFd createFile(const NameIn& place, mode_t mode) {
    const ActingIn acting(place.place);
    if (!acting) return {};
    return UniqueFd(openat(place.folder, place.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
}

// Never waits for the writer of a pipe.
UniqueFd openForCopying(const NameIn& place, int flags) {
    const ActingIn acting(place.place);
    if (!acting) return {};
    return UniqueFd(
        openat(place.folder, place.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | flags));
}

UniqueFd openFolderIn(const NameIn& place) {
    const ActingIn acting(place.place);
    return acting ? openRealFolder(place.folder, place.name) : UniqueFd();
}

bool copyData(int source, int target) {
    constexpr size_t kKernelChunk = size_t{1} << 30;
    bool copiedAny = false;
    ssize_t count = 0;
    while ((count = copy_file_range(source, nullptr, target, nullptr, kKernelChunk, 0)) > 0) {
        copiedAny = true;
    }
    if (count == 0 && copiedAny) return true;

    // The kernel does not copy between all file systems. A real error shows again here.
    return copyToEnd(source, target);
}

bool hasOwnerOf(int file, const FileStatus& original) {
    FileStatus status;
    return fstat(file, &status) == 0 && status.st_uid == original.st_uid && status.st_gid == original.st_gid;
}

// Setting the owner clears the set-id bits and a program's capabilities, even when it sets the same one, so
// it comes before the attributes and the mode, and only when the owner differs. Answers the mode that the
// target may then take: a file that the caller may not give away does not get the set-id bits.
std::optional<mode_t> applyOwner(int target, const FileStatus& original) {
    const mode_t mode = original.st_mode & ALLPERMS;
    if (hasOwnerOf(target, original) || fchown(target, original.st_uid, original.st_gid) == 0) return mode;
    if (!wasRefused()) return std::nullopt;
    return mode & ~(S_ISUID | S_ISGID);
}

bool applyMode(int target, mode_t mode) {
    return fchmod(target, mode) == 0 || wasRefused();
}

bool applyOwnerAndMode(int target, const FileStatus& original) {
    const auto mode = applyOwner(target, original);
    return mode && applyMode(target, *mode);
}

// The folders that a copy reads from and writes into are each acted in as their place says.
struct Places {
    Place from;
    Place to;

    static Places of(int source, int target) { return {placeOfFolder(source), placeOfFolder(target)}; }
};

// Copies items without ever replacing one. A failure removes what was begun.
class Copier {
public:
    explicit Copier(std::string_view skippedAttribute = {}) : skippedAttribute_(skippedAttribute) {}

    bool copy(const NameIn& source, const NameIn& target) const {
        FileStatus status;
        {
            const ActingIn acting(source.place);
            if (!acting || fstatat(source.folder, source.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
                return false;
        }
        if (S_ISDIR(status.st_mode)) return copyFolder(source, target, status);
        if (S_ISREG(status.st_mode)) return copyFile(openForCopying(source, O_NOFOLLOW), target);
        return copyNode(source, target, status);
    }

    bool copyFile(const UniqueFd& source, const NameIn& target) const {
        FileStatus status;
        if (!source || fstat(source.get(), &status) != 0) return false;
        if (!S_ISREG(status.st_mode)) return failWith(S_ISDIR(status.st_mode) ? EISDIR : EINVAL);

        UniqueFd file = createFile(target, kUnfinishedFile);
        if (!file) return false;
        if (copyData(source.get(), file.get()) && finish(source, file, status, target.place) &&
            file.close()) {
            return true;
        }
        discard(target);
        return false;
    }

private:
    bool copyFolder(const NameIn& source, const NameIn& target, const FileStatus& status) const {
        const UniqueFd from = openFolderIn(source);
        std::vector<FolderEntry> entries;
        if (!from || !readFolder(from.get(), entries)) return false;
        UniqueFd to;
        {
            const ActingIn acting(target.place);
            if (!acting || mkdirat(target.folder, target.c_str(), kUnfinishedFolder) != 0) return false;
            to = openRealFolder(target.folder, target.name);
        }
        const Places inside = to ? Places::of(from.get(), to.get()) : Places{};
        const auto copyEntry = [&](const FolderEntry& entry) {
            return copy({from.get(), entry.name, inside.from}, {to.get(), entry.name, inside.to});
        };
        if (to && std::ranges::all_of(entries, copyEntry) && finish(from, to, status, target.place))
            return true;
        discard(target);
        return false;
    }

    // A link, a pipe, a socket or a device: none is ever opened.
    static bool copyNode(const NameIn& source, const NameIn& target, const FileStatus& status) {
        std::optional<std::string> text;
        if (S_ISLNK(status.st_mode)) {
            const ActingIn acting(source.place);
            if (!acting || !(text = linkTextAt(source.folder, source.name))) return false;
        }
        const ActingIn acting(target.place);
        if (!acting) return false;
        if (text) {
            if (symlinkat(text->c_str(), target.folder, target.c_str()) != 0) return false;
        } else if (mknodat(target.folder, target.c_str(), status.st_mode, status.st_rdev) != 0) {
            return false;
        }
        const std::array times = {status.st_atim, status.st_mtim};
        utimensat(target.folder, target.c_str(), times.data(), AT_SYMLINK_NOFOLLOW);
        if (fchownat(target.folder, target.c_str(), status.st_uid, status.st_gid, AT_SYMLINK_NOFOLLOW) == 0 ||
            wasRefused()) {
            return true;
        }
        discard(target);
        return false;
    }

    // The target is the item that the copy made, reached through its descriptor: its attributes are
    // written with root's rights, so that a user's copy keeps those that she could not read herself in the
    // source, and its owner, mode and times with the rights of its place.
    bool finish(const UniqueFd& source, const UniqueFd& target, const FileStatus& status,
                const Place& place) const {
        const std::array times = {status.st_atim, status.st_mtim};
        std::optional<mode_t> mode;
        {
            const ActingIn acting(place);
            mode = acting ? applyOwner(target.get(), status) : std::nullopt;
        }
        if (!mode || !copyAttributes(source.get(), target.get(), skippedAttribute_)) return false;
        const ActingIn acting(place);
        return acting && applyMode(target.get(), *mode) &&
               (futimens(target.get(), times.data()) == 0 || wasRefused());
    }

    std::string_view skippedAttribute_;
};

// Whether the copy may go ahead in the folder that is to hold it; a refusal is told once, with the folder.
bool mayCopyInto(const ParentFolder& folder) {
    if (!folder.place.refused()) return true;
    const ActingIn refused(folder.place, folder.folder);
    return false;
}

bool copyWith(const Copier& copier, const std::string& source, const std::string& target) {
    const auto from = reachParent(source);
    const auto to = from ? reachParent(target) : std::nullopt;
    return to && mayCopyInto(*to) &&
           copier.copy({from->fd.get(), from->name, from->place}, {to->fd.get(), to->name, to->place});
}

bool replaceWith(const Copier& copier, const std::string& source, const std::string& target) {
    const auto original = linkStatus(source);
    if (!original.isPresent()) return failWith(original.whyNotPresent());
    const auto old = linkStatus(target);
    if (!old.isKnown()) return failedAnswer(old);
    if (old.isPresent() && isSameItem(*original, *old)) return true;
    for (const Presence inside : {liesInside(target, source), liesInside(source, target)}) {
        if (!inside.isKnown()) return failedAnswer(inside);
        if (inside.isPresent()) return failWith(EINVAL);
    }
    if (old.isAbsent()) return copyWith(copier, source, target);

    // A link copied over what it leads to, or over a folder around that, would leave nothing but a loop.
    const auto led = fileStatus(source);
    if (!led.isKnown()) return failedAnswer(led);
    if (led.isPresent() && isSameItem(*led, *old)) return true;
    if (const auto real = realPath(source); real.isPresent()) {
        const Presence inside = liesInside(*real, target);
        if (!inside.isKnown()) return failedAnswer(inside);
        if (inside.isPresent()) return failWith(EINVAL);
    }

    Staging staging(target);
    return copyWith(copier, source, staging.path()) && staging.exchange();
}

bool mergeEntries(const Copier& copier, const std::string& source, const std::string& target) {
    const auto entries = listFolder(source);
    if (!entries.isPresent()) return failWith(entries.whyNotPresent());
    return std::ranges::all_of(*entries, [&](const FolderEntry& entry) {
        const std::string from = joinPath(source, entry.name);
        const std::string to = joinPath(target, entry.name);
        const auto old = linkStatus(to);
        if (!old.isKnown()) return failedAnswer(old);
        if (old.isAbsent()) return copyWith(copier, from, to);
        if (!S_ISDIR(old->st_mode)) return replaceWith(copier, from, to);
        return entry.isFolder ? mergeEntries(copier, from, to) : failWith(EISDIR);
    });
}

}  // namespace

bool copyFile(const std::string& source, const std::string& target) {
    const UniqueFd file = reachTarget(source, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    const auto to = file ? reachParent(target) : std::nullopt;
    return to && mayCopyInto(*to) && Copier().copyFile(file, {to->fd.get(), to->name, to->place});
}

bool copyItem(const std::string& source, const std::string& target) {
    const Presence inside = liesInside(target, source);
    if (!inside.isKnown()) return failedAnswer(inside);
    if (inside.isPresent()) return failWith(EINVAL);
    return copyWith(Copier(), source, target);
}

bool replaceWithCopy(const std::string& source, const std::string& target) {
    return replaceWith(Copier(), source, target);
}

bool mergeFolder(const std::string& source, const std::string& target) {
    // The links on the way are checked before they are resolved away.
    if (!reachFolder(source)) return false;
    const auto folder = realPath(source);
    if (!folder.isPresent()) return failWith(folder.whyNotPresent());
    const Presence inside = liesInside(joinPath(target, "entry"), *folder);
    if (!inside.isKnown()) return failedAnswer(inside);
    if (inside.isPresent()) return failWith(EINVAL);
    return createFolders(target, ACCESSPERMS, Permissions::Default) &&
           mergeEntries(Copier(kQuarantineAttribute), *folder, target);
}

bool writeFileAtomically(const std::string& path, std::string_view content) {
    const auto old = linkStatus(path);
    if (!old.isKnown()) return failedAnswer(old);
    const bool replacing = old.isPresent() && S_ISREG(old->st_mode);

    Staging staging(path);
    const auto parent = reachParent(path);
    if (!parent || staging.path().empty()) return false;
    const std::string staged = nameOf(staging.path());
    const ActingIn acting(parent->place, parent->folder);
    if (!acting) return false;
    UniqueFd file =
        createFile({parent->fd.get(), staged, parent->place}, replacing ? kUnfinishedFile : DEFFILEMODE);
    if (!file || !writeAll(file.get(), content)) return false;
    if (replacing && !applyOwnerAndMode(file.get(), *old)) return false;
    // The old content is given up only for one that survives a power cut, and the name is on the disk
    // before anyone is told that the file is written.
    return fsync(file.get()) == 0 && file.close() &&
           renameat(parent->fd.get(), staged.c_str(), parent->fd.get(), parent->name.c_str()) == 0 &&
           flushFolder(parent->fd.get());
}

bool replaceWithLink(const std::string& path, const std::string& text) {
    const Staging staging(path);
    const auto parent = reachParent(path);
    if (!parent || staging.path().empty()) return false;
    const std::string staged = nameOf(staging.path());
    const int folder = parent->fd.get();
    const ActingIn acting(parent->place, parent->folder);
    if (!acting || symlinkat(text.c_str(), folder, staged.c_str()) != 0) return false;
    const auto place = [&] { return renameat(folder, staged.c_str(), folder, parent->name.c_str()) == 0; };
    const bool placed =
        place() || (errno == EISDIR && unlinkat(folder, parent->name.c_str(), AT_REMOVEDIR) == 0 && place());
    return placed && flushFolder(folder);
}

Staging::Staging(const std::string& target)
    : target_(withoutTrailingSlashes(target)), path_(unusedNameIn(parentOf(target)).value_or("")) {}

Staging::~Staging() {
    // Nothing is left under the name after a success, nor after a walk that was refused.
    if (path_.empty()) return;
    const int error = errno;
    // What is left where the removal fails is one more temporary item, not the caller's failure.
    if (!linkStatus(path_).isAbsent()) std::ignore = removeTree(path_);
    errno = error;
}

bool Staging::exchange() {
    return exchangeItems(path_, target_);
}

}  // namespace platform
