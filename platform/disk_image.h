#pragma once

#include <optional>
#include <string>

// Disk images are unpacked by 7-Zip; nothing is mounted. Each process knows only the images that it attached.
namespace platform {

// Makes the image's files appear in `mountPoint`, which must be missing or an empty folder. Fails for an
// image that is already attached.
[[nodiscard]] bool attachDiskImage(const std::string& image, const std::string& mountPoint);

[[nodiscard]] std::optional<std::string> mountPointOfDiskImage(const std::string& image);

// Removes the files again. Fails, and removes nothing, unless an image is attached there.
[[nodiscard]] bool detachDiskImage(const std::string& mountPoint);

}  // namespace platform
