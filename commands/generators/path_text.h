#pragma once

#include <climits>
#include <string>
#include <string_view>

#include "util/files/file_system_path.h"
#include "util/files/file_utils.h"

// Comparing paths by their text, for items that need not exist yet.
namespace NB {

// One spelling for the many that joining tokens gives a path. For comparing only: it knows nothing of links.
inline std::string plainSpelling(std::string path) {
    IXELUtils::FileUtils::ConvertPathToOSPath(path);
    return FileSystemPath(std::move(path)).AsNative();
}

// Both in their plain spelling.
inline bool isAtOrBelow(std::string_view path, std::string_view folder) {
    if (!path.starts_with(folder)) return false;
    return path.size() == folder.size() || path[folder.size()] == '/' || folder == "/";
}

inline bool isAbsolute(std::string_view path) {
    return path.starts_with('/');
}

// Nothing can be at such a path, and a walk through its parents would take quadratic time and memory.
inline bool isTooLong(std::string_view path) {
    return path.size() >= PATH_MAX;
}

}  // namespace NB
