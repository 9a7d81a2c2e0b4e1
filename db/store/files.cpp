/*
 * Does the file work beneath the databases: it builds and tests paths, creates folders, sets
 * owners and modes, moves other users' files out of the way and copies files. Questions about a
 * path can end as present, absent or unknown, and mirtiStatusOf turns such an answer into a
 * status. Both copy functions write under a staging name and call moveIntoPlace last, so a copy
 * that fails before then leaves the old target as it was.
 */
#include "db/store/files.h"

#include <fcntl.h>
#include <linux/limits.h>
#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <tuple>

#include "db/store/connection.h"
#include "platform/database_open.h"
#include "platform/file_copy.h"
#include "platform/file_tree.h"
#include "platform/folders.h"
#include "platform/io.h"
#include "platform/item_changes.h"
#include "platform/names_in_folder.h"
#include "platform/path_walk.h"
#include "platform/places.h"
#include "platform/plain_files.h"
#include "util/log/host_log.h"

namespace Mirti {
namespace {

constexpr size_t kLongestPath = 1024;
constexpr size_t kCopyBlock = 16384;

constexpr gid_t kAdminGroup = 80;
constexpr mode_t kNewFolderMode = 0775;
constexpr mode_t kFolderMode = 0755;
constexpr mode_t kFileMode = 0644;
// The sticky bit lets everyone add files, while only the owner of a file or of the folder, or
// root, may rename or remove one.
constexpr mode_t kSharedFolderMode = 01777;
constexpr mode_t kSharedFileMode = 0666;
// Covers the plain name and the endings -1 to -99.
constexpr int kSetAsideAttempts = 100;

constexpr NB::HostLog kLog("MirtiStore");

// Only root creates folders here; for another user this fails before anything is touched.
MirtiStatus mirtiCreateDirectory(const std::string& path) {
    if (geteuid() != platform::kRootUser) return kMirtiNoAccess;
    if (platform::createFolder(path, kNewFolderMode, platform::Permissions::Default)) {
        // Past the umask, on the folder just made rather than on whatever has its name by now.
        const auto folder = platform::openToChange(path);
        return folder && S_ISDIR(folder->status.st_mode) && platform::setMode(*folder, kNewFolderMode)
                   ? kMirtiSuccess
                   : kMirtiIOError;
    }
    switch (errno) {
    case EACCES:
        return kMirtiNoAccess;
    case ENAMETOOLONG:
        return kMirtiInvalidArgument;
    default:
        // Among the remaining errors is a folder that another process made in the meantime, which
        // counts as success.
        return mirtiStatusOf(platform::isFolder(path), kMirtiIOError);
    }
}

// Through the item itself, which any user can swap for a link in the cache's folder, and never to a file
// that has another name besides.
void setAccess(const std::string& path, mode_t mode) {
    const auto item = platform::openItself(path);
    if (!item || !(S_ISDIR(item->status.st_mode) || isSoleRegularFile(item->status))) return;

    // Giving an item to root takes root's rights, so another user sets the mode alone. A failure
    // of either call is ignored, and callers learn nothing of it.
    if (geteuid() == platform::kRootUser)
        std::ignore = platform::setOwner(*item, platform::kRootUser, kAdminGroup);
    std::ignore = platform::setMode(*item, mode);
}

// The rename is on the disk once the folder that holds it is flushed.
bool moveIntoPlace(platform::Staging& copy, const std::string& target) {
    // The mode is set before the rename, so the file does not appear under its final name with a
    // different one.
    const auto file = platform::openToChange(copy.path());
    if (!file || !S_ISREG(file->status.st_mode) || !platform::setMode(*file, kFileMode)) return false;

    // SQLite would play a journal that an earlier file left behind back into the new one.
    std::ignore = platform::removeFile(target + "-journal");
    // Once this succeeds the target is the new file, so a false from the flush below does not mean
    // that the old one is still there.
    if (!platform::renameReplacing(copy.path(), target)) return false;
    copy.keep();
    const platform::UniqueFd folder = platform::reachFolder(platform::parentOf(target));
    return folder && fsync(folder.get()) == 0;
}

MirtiStatus connectTo(const std::string& path, int openFlags, IXELUtils::sqlite::Connection& connection) {
    const auto linkFree = mirtiLinkFreePath(platform::parentOf(path), platform::nameOf(path));
    return linkFree ? connect(*linkFree, openFlags, Owner::Trusted, connection) : kMirtiFailure;
}

// Copying through SQLite's backup respects its locks, so the result is a consistent state even
// while another connection uses the source.
bool copyPages(const std::string& source, const std::string& target) {
    IXELUtils::sqlite::Connection from;
    IXELUtils::sqlite::Connection to;
    if (connectTo(source, kMirtiOpenReadOnly, from) != kMirtiSuccess) return false;
    if (connectTo(target, kMirtiOpenReadWrite, to) != kMirtiSuccess) return false;

    constexpr int kAllPages = -1;
    // Declared after both connections, so that it is finished before they close.
    const platform::Handle<sqlite3_backup, sqlite3_backup_finish> backup(
        sqlite3_backup_init(to.get(), "main", from.get(), "main"));
    // One step takes all pages. Any result but SQLITE_DONE, a lock among them, fails the copy
    // without a second try.
    return backup && sqlite3_backup_step(backup.get(), kAllPages) == SQLITE_DONE;
}

}  // namespace

std::string mirtiDbPath() {
    return platform::machineFolderPath(platform::FolderType::ApplicationSupport).value() + "/Kelvo";
}

std::optional<std::string> mirtiPathAppend(std::string_view folder, std::string_view name) {
    // The separator is not counted: a folder of 1000 bytes takes a name of 24, but not one of 25.
    if (folder.size() + name.size() > kLongestPath) return std::nullopt;
    return platform::joinPath(folder, name);
}

platform::Presence mirtiPathExists(const std::string& path) {
    return platform::presenceOf(platform::linkStatus(path));
}

platform::Presence mirtiFileExists(const std::string& path) {
    const auto status = platform::linkStatus(path);
    if (!status.isPresent()) return platform::Presence::unknownAs(status);
    // A folder or another kind of item in the file's place counts as absent, which dbOpen reports
    // as a failure.
    return platform::presentOrAbsent(S_ISREG(status->st_mode));
}

MirtiStatus mirtiStatusOf(const platform::Presence& answer, MirtiStatus absent) {
    // An unanswered question is an I/O error whatever `absent` says, so a path that cannot be
    // examined is not taken for a missing one.
    if (!answer.isKnown()) return kMirtiIOError;
    return answer.isPresent() ? kMirtiSuccess : absent;
}

// Descends into subfolders and returns paths that begin with `folder`: if "a" holds "b" and "c/d",
// they are "a/b" and "a/c/d".
std::vector<std::string> mirtiFolderGetFiles(const std::string& folder) {
    std::vector<std::string> files;
    // The files that can be found; a folder that cannot be listed adds none.
    for (const auto& entry :
         platform::listFolder(folder).presentOnly().value_or(std::vector<platform::FolderEntry>())) {
        const std::string path = platform::joinPath(folder, entry.name);
        const auto found = entry.isFolder ? mirtiFolderGetFiles(path) : std::vector{path};
        files.insert(files.end(), found.begin(), found.end());
    }
    return files;
}

std::optional<std::string> mirtiLinkFreePath(const std::string& folder, const std::string& name) {
    return platform::linkFreePath(platform::joinPath(folder, name));
}

// Works upwards to the first existing item, then creates on the way back: for /a/b/c where only /a
// exists, it makes /a/b and then /a/b/c.
MirtiStatus mirtiCreatePath(const std::string& path) {
    const platform::Presence item = mirtiPathExists(path);
    if (!item.isKnown()) return kMirtiIOError;
    if (item.isPresent()) return mirtiStatusOf(platform::isFolder(path), kMirtiIOError);

    const std::string parent = platform::parentOf(path);
    // The topmost folder is its own parent, and without this test the recursion would not end
    // there.
    const MirtiStatus status = parent == path ? kMirtiIOError : mirtiCreatePath(parent);
    return status == kMirtiSuccess ? mirtiCreateDirectory(path) : status;
}

// The folder is handled before the file, and `kept` lives until the end, so it covers the change
// to the file as well.
void mirtiSetDbAccess(const std::string& folder, const std::string& file, Access access) {
    const bool shared = access == Access::Everyone;
    setAccess(folder, shared ? kSharedFolderMode : kFolderMode);
    const platform::UniqueFd reached = platform::reachFolder(folder);
    // A shared database's folder is the store's whoever is at the machine, since it sets aside what others
    // put there.
    const platform::KeptByRoot kept(reached.get());
    setAccess(platform::joinPath(folder, file), shared ? kSharedFileMode : kFileMode);
}

// With a second hard link, a change of mode or owner would also reach the file under its other
// name.
bool isSoleRegularFile(const struct stat& status) {
    return S_ISREG(status.st_mode) && status.st_nlink == 1;
}

// Moves aside only a regular file whose owner isTrustedOwner rejects, which frees the name for a
// new database.
void mirtiSetAsideForeignFile(const std::string& folder, const std::string& file) {
    // What cannot be examined is left where it is; opening it then fails on its own.
    const auto status = platform::linkStatus(platform::joinPath(folder, file));
    if (!status.isPresent() || !S_ISREG(status->st_mode) || isTrustedOwner(status->st_uid)) return;

    const platform::UniqueFd reached = platform::reachFolder(folder);
    const platform::KeptByRoot kept(reached.get());
    // For cache.db of user 501 the names tried are cache.db.of-user-501, then
    // cache.db.of-user-501-1 and so on.
    const std::string aside = file + ".of-user-" + std::to_string(status->st_uid);
    for (int attempt = 0; reached && attempt < kSetAsideAttempts; ++attempt) {
        const std::string name = attempt == 0 ? aside : aside + "-" + std::to_string(attempt);
        // Not replacing preserves files set aside earlier. Both names are resolved through one
        // descriptor, so they stay in the same folder even if its path changes.
        if (platform::renameIn(reached.get(), file, reached.get(), name,
                               platform::RenameRule::WithoutReplacing)) {
            kLog.warn("Set the database '%s/%s' of user %u aside as '%s'", folder, file, status->st_uid,
                      name);
            return;
        }
        // Only a taken name is worth another try; other errors would meet the next name too.
        if (errno != EEXIST) break;
    }
    kLog.error("Failed to set the database '%s/%s' of user %u aside: %s", folder, file, status->st_uid,
               platform::errorText(errno));
}

// `check` may be empty, but `progress` is called without a test and must be given.
MirtiStatus mirtiCopyFileWithProgress(const std::string& source, const std::string& target,
                                      MirtiProgressCallback progress, const CopyCheck& check) {
    const auto from = platform::openItself(source);
    if (!from || !S_ISREG(from->status.st_mode)) return kMirtiFailure;
    platform::Staging copy(target);
    platform::UniqueFd to = platform::createFile(copy.path(), kFileMode);
    if (!to) return kMirtiFailure;

    std::array<char, kCopyBlock> block;
    // If reads fill the block, 40000 bytes arrive as 16384, 16384 and 7232, with a call to
    // `progress` after each. An empty source makes no call.
    for (size_t copied = 0;;) {
        const auto size = platform::readUpTo(from->fd.get(), block);
        if (!size || !platform::writeAll(to.get(), {block.data(), *size})) return kMirtiFailure;
        if (*size == 0) break;
        copied += *size;
        if (progress(percentOf(copied, from->status.st_size)) != 0) return kMirtiCopyCancelled;
    }
    // The data must be on the disk before the rename, or a crash could leave the target's name on
    // an incomplete file. Closing can report a late write error, so it is tested too.
    if (fsync(to.get()) != 0 || !to.close()) return kMirtiFailure;
    // The check sees the finished copy while the target is still untouched, and its status is
    // returned as it is.
    if (const MirtiStatus status = check ? check(copy.path()) : kMirtiSuccess; status != kMirtiSuccess) {
        return status;
    }
    return moveIntoPlace(copy, target) ? kMirtiSuccess : kMirtiFailure;
}

bool mirtiCopyDatabaseFile(const std::string& source, const std::string& target) {
    platform::Staging copy(target);
    // copyPages has closed both connections when it returns, so the file is moved with no
    // connection of this function still open on it.
    return copyPages(source, copy.path()) && moveIntoPlace(copy, target);
}

}  // namespace Mirti
