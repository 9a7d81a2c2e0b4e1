#pragma once

#include <string>
#include <vector>

namespace platform {

// Returns when everything written so far to the volumes that hold `paths` is on the disk, files and folders
// alike: one flush of each volume, which costs far less than a flush of each of thousands of files. A path
// that does not exist stands for the nearest folder above it that does.
//
// False, with errno set, when a volume cannot be flushed: then what was written there may be lost at a power
// cut, and must not be recorded as being in place.
[[nodiscard]] bool flushVolumesOf(const std::vector<std::string>& paths);

}  // namespace platform
