#include "platform/path_walk.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/file_tree.h"
#include "platform/places.h"

namespace platform {
namespace {

std::atomic<RefusedLinkReporter> refusedLinkReporter{nullptr};

// As many as the kernel follows in one lookup.
constexpr int kMostLinks = 40;

std::optional<FileStatus> statusOf(int fd) {
    FileStatus status;
    if (fstat(fd, &status) != 0) return std::nullopt;
    return status;
}

// The folders that holds have put in the place of their paths.
class Holds {
public:
    void add(const std::string& path, int folder) {
        const std::lock_guard lock(mutex_);
        holds_.emplace_back(path, folder);
        count_.store(holds_.size());
    }
    void remove(const std::string& path) {
        const std::lock_guard lock(mutex_);
        for (auto hold = holds_.rbegin(); hold != holds_.rend(); ++hold) {
            if (hold->first != path) continue;
            holds_.erase(std::next(hold).base());
            break;
        }
        count_.store(holds_.size());
    }

    struct Below {
        UniqueFd folder;   // a duplicate, so that the hold may end meanwhile
        std::string held;  // the folder's path
        std::string rest;  // "." for the folder itself
    };

    // The held folder that `path` lies in, and the rest of the path below it.
    std::optional<Below> below(std::string_view path) const {
        if (count_.load() == 0) return std::nullopt;
        const std::lock_guard lock(mutex_);
        for (auto hold = holds_.rbegin(); hold != holds_.rend(); ++hold) {
            const std::string& held = hold->first;
            if (!path.starts_with(held)) continue;
            const std::string_view rest = path.substr(held.size());
            if (!rest.empty() && !rest.starts_with('/')) continue;
            UniqueFd folder(fcntl(hold->second, F_DUPFD_CLOEXEC, 0));
            if (!folder) return std::nullopt;
            const size_t start = rest.find_first_not_of('/');
            return Below{
                std::move(folder), held,
                start == std::string_view::npos ? std::string(".") : std::string(rest.substr(start))};
        }
        return std::nullopt;
    }

    bool holds(const FileStatus& folder) const {
        if (count_.load() == 0) return false;
        const std::lock_guard lock(mutex_);
        return std::ranges::any_of(holds_, [&](const auto& hold) {
            const auto held = statusOf(hold.second);
            return held && isSameItem(*held, folder);
        });
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::pair<std::string, int>> holds_;
    std::atomic<size_t> count_{0};
};

Holds holds;

// Where a lookup of a path starts: "/" or the working folder, or a held folder for a path below one.
struct Start {
    UniqueFd held;       // empty unless the path lies in a held folder
    std::string walked;  // the text of the folder that the lookup starts at, for the log
    std::string path;    // relative to `held` where there is one

    int folder() const { return held ? held.get() : AT_FDCWD; }
};

Start startOf(const std::string& path) {
    if (auto below = holds.below(path)) {
        return {std::move(below->folder), std::move(below->held), std::move(below->rest)};
    }
    return {{}, ".", path};
}

// One lookup that fails with ELOOP at the first link: where no link stands in the way, this is the whole
// walk. Below a held folder, ".." cannot leave it.
UniqueFd openWithoutLinks(const Start& start, int flags) {
    open_how how{};
    how.flags = static_cast<uint64_t>(flags | O_CLOEXEC);
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS | (start.held ? RESOLVE_BENEATH : 0);
    return UniqueFd(static_cast<int>(retryOnInterrupt(
        [&] { return syscall(SYS_openat2, start.folder(), start.path.c_str(), &how, sizeof how); })));
}

// The names of a path less empty ones and ".", which change nothing.
std::vector<std::string_view> namesOf(std::string_view path) {
    std::vector<std::string_view> names;
    while (!path.empty()) {
        const size_t end = path.find('/');
        const std::string_view name = path.substr(0, end);
        if (!name.empty() && name != ".") names.push_back(name);
        if (end == std::string_view::npos) break;
        path.remove_prefix(end + 1);
    }
    return names;
}

// One walk through the names of a path and of the links met on the way, which all count against one limit.
class Walk {
public:
    explicit Walk(const std::string& asked) : asked_(asked) {}

    // The folder that `path` leads to from `start` (an O_PATH folder, ignored for an absolute path), as an
    // O_PATH descriptor. `walked` is the text of `start`'s path, for the report; it becomes that of the
    // result.
    UniqueFd toFolder(int start, std::string_view path, std::string& walked) {
        UniqueFd current;
        if (path.starts_with('/')) {
            current = UniqueFd(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
            walked = "/";
        } else {
            current = UniqueFd(openat(start, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
        }
        for (const std::string_view name : namesOf(path)) {
            if (!current) return {};
            current = step(current.get(), std::string(name), walked);
        }
        return current;
    }

    // The item that `path` leads to from `start`, opened with `flags` and O_NOFOLLOW, and the folder that
    // holds it. Its last name is followed through safe links as the others are.
    struct Reached {
        UniqueFd item;
        UniqueFd holder;
    };
    Reached toItem(int start, std::string_view path, std::string& walked, int flags) {
        const std::string_view whole = withoutTrailingSlashes(path);
        const size_t slash = whole.rfind('/');
        const std::string name(slash == std::string_view::npos ? whole : whole.substr(slash + 1));
        const std::string_view above = slash == std::string_view::npos ? "." : whole.substr(0, slash + 1);
        Reached reached{.item = {}, .holder = toFolder(start, above, walked)};
        const int folder = reached.holder.get();
        if (!reached.holder) return reached;
        if (name.empty() || name == "." || name == "..") {
            reached.item = UniqueFd(openat(folder, name == ".." ? ".." : ".", flags | O_CLOEXEC));
            return reached;
        }
        {
            // What a link led to opens with the rights of the place it is in, like any other name, unless the
            // descriptor only refers to it.
            const ActingIn acting((flags & O_PATH) != 0 ? Place{} : placeOfFolder(folder));
            if (acting) reached.item = UniqueFd(openat(folder, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC));
        }
        if (!reached.item && errno != ELOOP) return reached;
        if (reached.item) {
            // O_PATH opens the link itself.
            const auto opened = (flags & O_PATH) ? statusOf(reached.item.get()) : std::nullopt;
            if (!opened || !S_ISLNK(opened->st_mode)) return reached;
            reached.item = UniqueFd();
        }

        const UniqueFd link(openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        const auto status = link ? statusOf(link.get()) : std::nullopt;
        if (!status) return reached;
        if (!S_ISLNK(status->st_mode)) {
            errno = ELOOP;
            return reached;
        }
        const std::string here = joinPath(walked, name);
        const auto trust = trustIn(folder, link.get(), *status, here);
        if (!trust) return reached;
        Reached target = toItem(folder, trust->text, walked, flags);
        if (!target.item || trust->trusted) return target;
        const auto itemStatus = statusOf(target.item.get());
        const auto holderStatus = statusOf(target.holder.get());
        if (!itemStatus || !holderStatus) return {};
        const uid_t owner = trust->owner;
        const bool hers = S_ISDIR(itemStatus->st_mode)
                              ? belongsTo(target.item.get(), owner)
                              : itemStatus->st_uid == owner || holderStatus->st_uid == owner;
        if (!hers) return {.item = refuse(here, owner), .holder = {}};
        return target;
    }

private:
    UniqueFd step(int folder, const std::string& name, std::string& walked) {
        if (name == "..") {
            walked = parentOf(walked);
            return UniqueFd(openat(folder, "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
        }
        UniqueFd item(openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        const auto status = item ? statusOf(item.get()) : std::nullopt;
        if (!status) return {};
        const std::string here = joinPath(walked, name);
        if (S_ISDIR(status->st_mode)) {
            walked = here;
            return item;
        }
        if (!S_ISLNK(status->st_mode)) {
            errno = ENOTDIR;
            return {};
        }
        return throughLink(folder, item.get(), *status, here, walked);
    }

    UniqueFd throughLink(int folder, int link, const FileStatus& status, const std::string& here,
                         std::string& walked) {
        const auto trust = trustIn(folder, link, status, here);
        if (!trust) return {};
        std::string reached = walked;
        UniqueFd target = toFolder(folder, trust->text, reached);
        if (!target) return {};
        if (!trust->trusted && !belongsTo(target.get(), trust->owner)) return refuse(here, trust->owner);
        walked = reached;
        return target;
    }

    // How far a link may be followed: not at all (nothing, after the refusal is reported), to anything
    // (trusted), or only to what is its owner's.
    struct Trust {
        std::string text;
        bool trusted;
        uid_t owner;  // whose things alone an untrusted link may lead to
    };
    std::optional<Trust> trustIn(int folder, int link, const FileStatus& status, const std::string& here) {
        if (++links_ > kMostLinks) {
            errno = ELOOP;
            return std::nullopt;
        }
        const auto holder = statusOf(folder);
        auto text = linkTextAt(link, "");
        if (!holder || !text) return std::nullopt;

        // In someone else's folder a link counts as hers whoever made it, since she can move any link there;
        // in one of hers that others may write too, one that is not hers may be theirs, and leads nowhere.
        // Nor does a link with a second name, which may have been put here by someone who could not make it.
        const bool usersFolder = !isTrustedOwner(holder->st_uid);
        const bool stranger = usersFolder && othersMayWrite(*holder) && status.st_uid != holder->st_uid;
        const uid_t owner = usersFolder && !stranger ? holder->st_uid : status.st_uid;
        const bool trusted = isTrustedOwner(owner);
        if (status.st_nlink != 1 || stranger || (!trusted && owner != holder->st_uid)) {
            refuse(here, owner);
            return std::nullopt;
        }
        return Trust{std::move(*text), trusted, owner};
    }

    // Whether a folder is the user's, or lies in one of hers.
    static bool belongsTo(int folder, uid_t user) {
        const auto status = statusOf(folder);
        if (!status) return false;
        if (status->st_uid == user) return true;
        const UniqueFd parent(openat(folder, "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
        const auto parentStatus = parent ? statusOf(parent.get()) : std::nullopt;
        return parentStatus && parentStatus->st_uid == user;
    }

    UniqueFd refuse(const std::string& link, uid_t owner) const {
        if (const auto report = refusedLinkReporter.load())
            report({.path = asked_, .link = link, .owner = owner});
        errno = ELOOP;
        return {};
    }

    const std::string& asked_;
    int links_ = 0;
};

// A readable folder in place of an O_PATH one, where this process may read it.
UniqueFd readable(UniqueFd folder) {
    if (!folder) return {};
    UniqueFd opened(openat(folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return opened || errno != EACCES ? std::move(opened) : std::move(folder);
}

// Whether a failed fast lookup leaves the walk to do.
bool needsTheWalk(int error) {
    return error == ELOOP || error == ENOSYS || error == EPERM;
}

// Readable where this process may read it.
UniqueFd folderWithoutLinks(const Start& start) {
    UniqueFd folder = openWithoutLinks(start, O_RDONLY | O_DIRECTORY);
    if (!folder && errno == EACCES) folder = openWithoutLinks(start, O_PATH | O_DIRECTORY);
    return folder;
}

// What `path` leads to, by one lookup where no link stands in the way, and by the walk (`walk`) only where a
// link or an old kernel stops that lookup. A walk that succeeds leaves errno as it found it.
template <class WalkTo>
UniqueFd reach(const std::string& asked, const std::string& path, int flags, WalkTo walk) {
    const int error = errno;
    const Start start = startOf(path);
    UniqueFd item = openWithoutLinks(start, flags);
    // A folder that this process may not read can still hold the names it acts on.
    if (!item && errno == EACCES && (flags & O_DIRECTORY)) item = openWithoutLinks(start, O_PATH | O_DIRECTORY);
    if (item || !needsTheWalk(errno)) return item;
    std::string walked = start.walked;
    Walk through(asked);
    item = walk(through, start, walked);
    if (item) errno = error;
    return item;
}

UniqueFd folderAt(const std::string& asked, const std::string& path) {
    return reach(asked, path, O_RDONLY | O_DIRECTORY, [](Walk& walk, const Start& start, std::string& walked) {
        return readable(walk.toFolder(start.folder(), start.path, walked));
    });
}

}  // namespace

std::optional<ParentFolder> reachParent(const std::string& given) {
    if (const std::string last = nameOf(given); given.empty() || last == "." || last == ".." || last == "/") {
        errno = given.empty() ? ENOENT : EINVAL;
        return std::nullopt;
    }
    const std::string path = withoutDots(given);
    const std::string_view whole = withoutTrailingSlashes(path);
    const size_t slash = whole.rfind('/');
    std::string name(slash == std::string_view::npos ? whole : whole.substr(slash + 1));
    if (name.empty() || name == "." || name == "..") {
        errno = EINVAL;
        return std::nullopt;
    }
    std::string folder = slash == std::string_view::npos ? "."
                         : slash == 0                    ? "/"
                                                         : std::string(whole.substr(0, slash));
    UniqueFd fd = folderAt(given, folder);
    if (!fd) return std::nullopt;
    Place place = placeOfFolder(fd.get());
    return ParentFolder{std::move(fd), std::move(name), std::move(place), std::move(folder)};
}

UniqueFd reachTarget(const std::string& given, int flags) {
    const int error = errno;
    if (const auto parent = reachParent(given)) {
        UniqueFd item;
        {
            // A descriptor that only refers to the item reads nothing of it: the caller judges the place.
            const bool refersOnly = (flags & O_PATH) != 0;
            const ActingIn acting(refersOnly ? Place{} : parent->place, parent->folder);
            if (!acting) return {};
            item = UniqueFd(openat(parent->fd.get(), parent->name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC));
        }
        // O_PATH opens a link itself, which is not what it leads to.
        const auto opened = item && (flags & O_PATH) ? statusOf(item.get()) : std::nullopt;
        if (item && !(opened && S_ISLNK(opened->st_mode))) {
            errno = error;
            return item;
        }
        if (item) errno = ELOOP;
        if (errno != ELOOP) return {};
    } else if (errno != EINVAL) {
        return {};
    }
    // The last name is a link, or no name in a folder at all ("/", ".."): the walk follows it.
    return reach(given, withoutDots(given), flags, [flags](Walk& walk, const Start& start, std::string& walked) {
        return walk.toItem(start.folder(), start.path, walked, flags).item;
    });
}

UniqueFd reachFolder(const std::string& path) {
    if (path.empty()) {
        errno = ENOENT;
        return {};
    }
    return folderAt(path, withoutDots(path));
}

std::optional<OpenItem> reachFolderWithoutLinks(const std::string& path) {
    UniqueFd folder = folderWithoutLinks(startOf(path));
    const auto status = folder ? statusOf(folder.get()) : std::nullopt;
    if (!status) return std::nullopt;
    return OpenItem{std::move(folder), *status};
}

FolderHold::FolderHold(std::string path, int folder) : path_(withoutTrailingSlashes(path)) {
    holds.add(path_, folder);
}

FolderHold::~FolderHold() {
    holds.remove(path_);
}

bool isHeldFolder(const FileStatus& folder) {
    return holds.holds(folder);
}

void setRefusedLinkReporter(RefusedLinkReporter reporter) {
    refusedLinkReporter.store(reporter);
}

}  // namespace platform
