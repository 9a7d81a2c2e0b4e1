#pragma once

#include <sqlite3.h>

#include <optional>
#include <string>

// Opening an SQLite database. SQLite itself opens the file and its journals by name, so its folder is first
// reached through the walk (platform/path_walk.h), where a folder above it that someone swapped for an unsafe
// link fails the open, and SQLite is given the path of the folder that was reached, with no link in it and
// none followed at the database's own name (SQLITE_OPEN_NOFOLLOW).
namespace platform {

// What SQLite may open of a database that others can write to, or whose folder they can.
enum class DatabaseFiles {
    AsSQLiteOpensThem,
    // Each file, journals too, is checked through the descriptor that SQLite then uses: a regular file with
    // no other name, never a link or a pipe. A super-journal, which a journal may name anywhere for SQLite to
    // delete, is never opened.
    Checked,
    // The same, and the database itself belongs to root or to this process's user.
    CheckedAndTrusted,
};

// Answers SQLite's result code; `handle` is usually set even after a failure, and is then good only for
// closing. An empty path, which SQLite would take for a temporary database, cannot be opened.
[[nodiscard]] int openDatabase(const std::string& path, int flags, sqlite3** handle,
                               DatabaseFiles files = DatabaseFiles::AsSQLiteOpensThem);

// The path that SQLite is given for `path`: that of its folder as the walk reached it, and its name.
[[nodiscard]] std::optional<std::string> linkFreePath(const std::string& path);

}  // namespace platform
