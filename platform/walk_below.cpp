/*
 * Walks a relative path one name at a time from an open folder, so that each step starts at a
 * descriptor and not at a path that could change meanwhile. openBelow lets folderBelow reach the
 * last name's parent, then opens that name itself.
 */
#include "platform/walk_below.h"

#include <fcntl.h>

#include "platform/file_tree.h"

namespace platform {
namespace {

// The one name that could lead out: a leading "/" only adds an empty name, and links are refused.
bool leavesTheFolder(std::string_view relativePath) {
    // The added slashes make one search cover the start, middle and end: "..", "a/.." and "../a"
    // match, "a..b" does not.
    return ("/" + std::string(relativePath) + "/").find("/../") != std::string::npos;
}

}  // namespace

UniqueFd folderBelow(int folder, std::string_view relativePath, const EnterFolder& enter) {
    if (leavesTheFolder(relativePath)) {
        errno = EXDEV;
        return {};
    }
    // A duplicate, so that closing it during the walk leaves the caller's descriptor open.
    UniqueFd current(fcntl(folder, F_DUPFD_CLOEXEC, 0));
    while (current && !relativePath.empty()) {
        const size_t slash = relativePath.find('/');
        const std::string name(relativePath.substr(0, slash));
        relativePath.remove_prefix(slash == std::string_view::npos ? relativePath.size() : slash + 1);
        if (name.empty() || name == ".") continue;
        current = enter ? enter(current.get(), name) : openRealFolder(current.get(), name);
    }
    return current;
}

std::optional<OpenItem> openBelow(int folder, const std::string& relativePath, int flags) {
    const std::string_view whole = withoutTrailingSlashes(relativePath);
    const size_t slash = whole.rfind('/');
    const std::string name(slash == std::string_view::npos ? whole : whole.substr(slash + 1));
    if (name.empty() || name == "." || name == "..") {
        // A ".." further up the path is left to folderBelow, which refuses it with EXDEV too.
        errno = name == ".." ? EXDEV : EINVAL;
        return std::nullopt;
    }
    const UniqueFd holder =
        folderBelow(folder, slash == std::string_view::npos ? "" : whole.substr(0, slash));
    if (!holder) return std::nullopt;
    return openItselfAt(holder.get(), name, flags);
}

}  // namespace platform
