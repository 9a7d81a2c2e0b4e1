#pragma once

#include <sys/stat.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "nbtav/store_db.h"
#include "platform/answer.h"
#include "platform/places.h"

// The folders and files of the database family.
namespace Mirti {

// The family's root folder, whether or not it exists.
std::string mirtiDbPath();

// Joins with one "/". Nothing if the two are longer than 1024 bytes together.
std::optional<std::string> mirtiPathAppend(std::string_view folder, std::string_view name);

// Neither follows a link. A file is a regular one: any other item answers absent.
platform::Presence mirtiPathExists(const std::string& path);
platform::Presence mirtiFileExists(const std::string& path);

// `absent` where the answer is an absence, kMirtiIOError where it could not be told, else kMirtiSuccess.
MirtiStatus mirtiStatusOf(const platform::Presence& answer, MirtiStatus absent);

// Everything below the folder that is no folder, depth first.
std::vector<std::string> mirtiFolderGetFiles(const std::string& folder);

// `name` in `folder`, by a path without links that leads where platform::reachFolder leads: what SQLite may
// open without following one. Nothing, with errno set, if the folder cannot be reached.
std::optional<std::string> mirtiLinkFreePath(const std::string& folder, const std::string& name);

// Creates the folder and its missing parents, which only root may.
MirtiStatus mirtiCreatePath(const std::string& path);

// A regular file whose only name is the one it was found by: no user can have linked it in from elsewhere,
// as one could into the cache's folder, which everyone may write.
bool isSoleRegularFile(const struct stat& status);

using platform::isTrustedOwner;

// Who may write. Everyone may read.
enum class Access { Owner, Everyone };

// Where everyone may write, a regular file of a user other than this process's and root is renamed out of the
// way, so that a fresh one can take its place, and the owner is logged. Nothing else is changed.
void mirtiSetAsideForeignFile(const std::string& folder, const std::string& file);

// Gives a database and its folder their owner and modes, as far as the caller is able to. A link, or a file
// that isSoleRegularFile refuses, is left as it is.
void mirtiSetDbAccess(const std::string& folder, const std::string& file, Access access);

constexpr double percentOf(size_t done, size_t total) {
    return done >= total ? 100.0 : 100.0 * static_cast<double>(done) / static_cast<double>(total);
}

// Both copies replace `target` only once they are complete and on the disk, and give it mode 0644.

// What a complete copy must pass before it replaces anything. Its failure is the copy's.
using CopyCheck = std::function<MirtiStatus(const std::string& copy)>;

// Byte by byte, so not for a database that may be in use. The source is read from one descriptor of a
// regular file, never through a link or from a pipe, into a new file. Answers kMirtiFailure or
// kMirtiCopyCancelled if there is no copy, or what `check` answered for it.
MirtiStatus mirtiCopyFileWithProgress(const std::string& source, const std::string& target,
                                      MirtiProgressCallback progress, const CopyCheck& check = {});

// What is committed, under SQLite's locks.
bool mirtiCopyDatabaseFile(const std::string& source, const std::string& target);

}  // namespace Mirti
