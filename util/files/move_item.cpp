#include "util/files/move_item.h"

#include <cerrno>
#include <tuple>

#include "platform/file_copy.h"
#include "platform/file_tree.h"
#include "platform/places.h"
#include "util/files/file_system_utils.h"
#include "util/files/path_constants.h"

namespace FileSystemUtils {
namespace {

// A failed move leaves errno as its failing step set it, whatever its clean-up meets afterwards.
class KeptErrno {
public:
    KeptErrno() : error_(errno) {}
    ~KeptErrno() { errno = error_; }
    KeptErrno(const KeptErrno&) = delete;
    KeptErrno& operator=(const KeptErrno&) = delete;

private:
    int error_;
};

bool renameItem(const std::string& source, const std::string& destination, unsigned flags) {
    if (flags & kMoveReplace) return platform::renameReplacing(source, destination);
    return platform::renameWithoutReplacing(source, destination);
}

MoveResult failedWith(int error) {
    errno = error;
    return MoveResult::Failed;
}

// For a destination on the same volume that rename refuses to replace because it has entries.
bool replaceFolder(const std::string& source, const std::string& destination) {
    platform::Staging staging(destination);
    if (!platform::renameWithoutReplacing(source, staging.path())) return false;
    if (staging.exchange()) return true;
    const KeptErrno kept;
    // Where the source cannot come back, the staged name keeps it.
    std::ignore = platform::renameWithoutReplacing(staging.path(), source);
    staging.keep();
    return false;
}

// The copy is made beside the destination, and the old destination is kept until the source is gone.
bool moveByCopying(const std::string& source, const std::string& destination, unsigned flags) {
    const auto original = platform::linkStatus(source);
    if (!original.isPresent()) {
        errno = original.whyNotPresent();
        return false;
    }
    const bool isFolder = S_ISDIR(original->st_mode);
    if (isFolder && !(flags & kMoveFolder)) return false;

    const auto answer = flags & kMoveReplace ? platform::linkStatus(destination)
                                             : platform::Answer<platform::FileStatus>::absent();
    if (!answer.isKnown()) {
        errno = answer.fault();
        return false;
    }
    const auto old = answer.presentOnly();
    if (old && platform::isSameItem(*original, *old)) return true;  // one volume, mounted twice
    if (old && S_ISDIR(old->st_mode) != isFolder) return false;     // as rename has it

    platform::Staging staging(destination);
    if (!platform::copyItem(source, staging.path())) return false;
    if (!(old ? staging.exchange() : platform::renameWithoutReplacing(staging.path(), destination))) {
        return false;
    }
    if (platform::removeTree(source)) return true;

    // A part of the folder may be gone by now, which makes the copy the only complete one.
    if (isFolder) return false;
    const KeptErrno kept;
    if (!old) {
        // A copy that stays beside its source loses nothing.
        std::ignore = platform::removeItem(destination);
    } else if (!staging.exchange()) {
        staging.keep();
    }
    return false;
}

bool moveAfterFailedRename(const std::string& source, const std::string& destination, unsigned flags,
                           int error) {
    LogMessage(LogLevel::Warning, "Failed to move '%s' to '%s'. errno: %d\n", source.c_str(),
               destination.c_str(), error);
    for (const platform::Presence inside :
         {platform::liesInside(source, destination), platform::liesInside(destination, source)}) {
        if (!inside.isAbsent()) {
            errno = inside.isKnown() ? error : inside.fault();
            return false;
        }
    }
    errno = error;
    if (error == EXDEV) return moveByCopying(source, destination, flags);

    const bool mayReplaceFolder = (flags & kMoveReplace) && (flags & kMoveFolder);
    return (error == ENOTEMPTY || error == EEXIST) && mayReplaceFolder && replaceFolder(source, destination);
}

}  // namespace

MoveResult moveItem(const FileSystemPath& source, const FileSystemPath& destination, unsigned flags) {
    // Nearly every move of an installation ends here, after one system call.
    if (renameItem(source.AsNative(), destination.AsNative(), flags)) return MoveResult::Moved;
    // A link that the walk refused, or a place where root may not act, stays in the way of every other
    // attempt.
    if (platform::isRefusal(errno)) return MoveResult::Failed;

    const std::string from(platform::withoutTrailingSlashes(source.AsNative()));
    const std::string to(platform::withoutTrailingSlashes(destination.AsNative()));
    const int renameError = errno;
    const auto target = platform::linkStatus(to);
    if (!target.isKnown()) return failedWith(target.fault());
    if (!(flags & kMoveReplace) && target.isPresent()) return MoveResult::DestinationTaken;
    const auto item = platform::linkStatus(from);
    if (!item.isPresent()) return failedWith(item.whyNotPresent());
    if (to.empty()) return failedWith(renameError);

    const std::string parent = platform::parentOf(to);
    const auto holder = platform::linkStatus(parent);
    if (!holder.isKnown()) return failedWith(holder.fault());
    const bool madeParent = holder.isAbsent() && platform::createFolders(parent, kDefaultFolderMode,
                                                                         platform::Permissions::OwnerFromParent);
    if (renameItem(from, to, flags) || moveAfterFailedRename(from, to, flags, errno)) {
        return MoveResult::Moved;
    }
    const KeptErrno kept;
    // The folder made for the move goes with it where it can; one that stays is empty.
    if (madeParent) std::ignore = platform::removeFolder(parent);
    return MoveResult::Failed;
}

bool MoveFile(const FileSystemPath& source, const FileSystemPath& destination, unsigned flags) {
    return moveItem(source, destination, flags) != MoveResult::Failed;
}

}  // namespace FileSystemUtils
