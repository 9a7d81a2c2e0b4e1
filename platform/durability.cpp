#include "platform/durability.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/file_tree.h"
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

void ChangedVolumes::noteChangeOf(const std::string& path) {
    // An item lies on its folder's volume, a mount point aside, which is never made or removed here.
    const std::string folder = parentOf(withoutTrailingSlashes(path));
    if (!folder.empty()) folders_.insert(folder);
}

void ChangedVolumes::noteChangesIn(const std::string& folder) {
    if (!folder.empty()) folders_.emplace(withoutTrailingSlashes(folder));
}

bool ChangedVolumes::flush(std::string* failed) {
    std::set<dev_t> flushed;
    for (const std::string& path : folders_) {
        const UniqueFd folder = openExistingFolder(path);
        struct stat status {};
        const bool known = folder && fstat(folder.get(), &status) == 0;
        if (known && flushed.contains(status.st_dev)) continue;
        if (!known || syncfs(folder.get()) != 0) {
            const int error = errno;
            if (failed) *failed = path;
            errno = error;
            return false;
        }
        flushed.insert(status.st_dev);
    }
    folders_.clear();
    return true;
}

bool flushVolumesOf(const std::vector<std::string>& paths) {
    ChangedVolumes changed;
    for (const std::string& path : paths) {
        changed.noteChangesIn(path);
    }
    return changed.flush();
}

bool flushFolder(int folder) {
    if (fsync(folder) == 0) return true;
    if (errno != EBADF) return false;
    // A descriptor that only refers to the folder cannot be flushed itself.
    const UniqueFd opened(openat(folder, ".", O_RDONLY | O_DIRECTORY | O_NOCTTY | O_CLOEXEC));
    return opened && fsync(opened.get()) == 0;
}

}  // namespace platform
