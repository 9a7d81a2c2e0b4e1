#include "platform/database_open.h"

#include <linux/limits.h>
#include <unistd.h>

#include <array>
#include <optional>

#include "platform/file_tree.h"
#include "platform/path_walk.h"

namespace platform {

// SQLite refuses a link anywhere in the path that it is given, and the walk has already judged the links
// above.
std::optional<std::string> linkFreePath(const std::string& path) {
    const auto parent = reachParent(path);
    if (!parent) return std::nullopt;
    std::array<char, PATH_MAX> text;
    const std::string self = "/proc/self/fd/" + std::to_string(parent->fd.get());
    const ssize_t size = readlink(self.c_str(), text.data(), text.size());
    if (size <= 0 || static_cast<size_t>(size) == text.size() || text[0] != '/') return std::nullopt;
    return joinPath(std::string_view(text.data(), size), parent->name);
}

int openDatabase(const std::string& path, int flags, sqlite3** handle, const char* vfs) {
    *handle = nullptr;
    const auto linkFree = path.empty() ? std::nullopt : linkFreePath(path);
    if (!linkFree) return SQLITE_CANTOPEN;
    return sqlite3_open_v2(linkFree->c_str(), handle, flags | SQLITE_OPEN_NOFOLLOW, vfs);
}

}  // namespace platform
