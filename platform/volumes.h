#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

struct Volume {
    std::string mountPoint;
    std::string root;  // the mount point, or the machine root where that stands in for it
};

// The volume that holds an absolute path, or would hold it once it is created. Does not read the mount table.
[[nodiscard]] std::optional<Volume> volumeOf(const std::string& path);

// Whether an absolute path leads to a mount point or to the machine root that stands in for one. Nothing when
// the path has no volume (EINVAL) or cannot be examined; errno says why. Cheap enough to ask for every file of
// a product.
[[nodiscard]] std::optional<bool> isVolumeRoot(const std::string& path);

struct VolumeStatus {
    uint64_t capacity = 0;   // in bytes
    uint64_t available = 0;  // in bytes, for a user without privileges
    bool writable = false;
    bool caseSensitive = false;
};

// Of the volume that holds an existing path.
[[nodiscard]] std::optional<VolumeStatus> volumeStatus(const std::string& path);

struct Mount {
    std::string type;  // such as "ext4"
    std::string name;  // the file system's label, else the last component of its mount point
    bool local = false;
    bool removable = false;
};

// Reads the mount table.
[[nodiscard]] std::optional<Mount> mountOf(const Volume& volume);

// Unmounts the volume unless it is in use.
[[nodiscard]] bool unmount(const Volume& volume);

}  // namespace platform
