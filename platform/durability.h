#pragma once

#include <set>
#include <string>
#include <vector>

namespace platform {

// What a piece of work has changed on which volumes, so that all of it can be put on the disk before a
// record says that the work is done: one flush of each volume, which costs far less than a flush of each of
// thousands of files, and covers the files and the folders whose names changed alike.
//
//     ChangedVolumes changed;
//     changed.noteChangeOf(installed);        // a file made, replaced or removed
//     changed.noteChangesIn(installFolder);   // a folder written into
//     if (!changed.flush()) fail(errno);      // before the commit that records it
//
// Only the paths' text is kept until the flush, and a folder that is gone by then stands for the nearest
// one above it that exists: the removals of an uninstall are on the volume that held them.
class ChangedVolumes {
public:
    // The item at `path` was made, changed or removed: its folder's names or its own content changed.
    void noteChangeOf(const std::string& path);

    // Names in this folder, or items below it, were made, changed or removed.
    void noteChangesIn(const std::string& folder);

    // Returns when everything written so far to the noted volumes is on the disk, and forgets them. False,
    // with errno set, when a volume cannot be flushed: then what was written there may be lost at a power
    // cut, and must not be recorded as being in place. The notes stay for another try, and `failed` (if
    // given) names the folder whose volume could not be flushed.
    [[nodiscard]] bool flush(std::string* failed = nullptr);

    // The folders noted so far, as noted.
    const std::set<std::string>& folders() const { return folders_; }

private:
    std::set<std::string> folders_;
};

// Flushes the volumes that hold `paths` at once, as ChangedVolumes::noteChangesIn and flush do.
[[nodiscard]] bool flushVolumesOf(const std::vector<std::string>& paths);

// Puts the names in this open folder on the disk, though not the content of the files they name. False with
// errno set.
[[nodiscard]] bool flushFolder(int folder);

}  // namespace platform
