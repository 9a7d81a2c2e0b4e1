#include "platform/durability.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "platform/handles.h"

namespace platform {
namespace {

// The folder itself, or the nearest one above it that exists. Links are followed: only the volume counts.
UniqueFd openExistingFolder(std::filesystem::path path) {
    for (;;) {
        UniqueFd folder(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        const bool isMissing = !folder && (errno == ENOENT || errno == ENOTDIR);
        if (!isMissing || !path.has_relative_path()) return folder;
        path = path.parent_path();
    }
}

}  // namespace

bool flushVolumesOf(const std::vector<std::string>& paths) {
    std::set<dev_t> flushed;
    for (const std::string& path : paths) {
        const UniqueFd folder = openExistingFolder(path);
        struct stat status {};
        if (!folder || fstat(folder.get(), &status) != 0) return false;
        if (flushed.contains(status.st_dev)) continue;
        if (syncfs(folder.get()) != 0) return false;
        flushed.insert(status.st_dev);
    }
    return true;
}

}  // namespace platform
