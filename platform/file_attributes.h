#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/io.h"

// Display flags, icons and forks, kept in "user." extended attributes.
namespace platform {

// 32 bytes, with the display flags in bytes 8 and 9, high byte first.
inline constexpr char kFinderInfoAttribute[] = "user.com.apple.FinderInfo";
inline constexpr char kResourceForkAttribute[] = "user.com.apple.ResourceFork";
inline constexpr char kQuarantineAttribute[] = "user.com.apple.quarantine";

using DisplayFlags = uint16_t;
inline constexpr DisplayFlags kFlagInitialised = 0x0100;
inline constexpr DisplayFlags kFlagCustomIcon = 0x0400;
inline constexpr DisplayFlags kFlagInvisible = 0x4000;

// Each of these acts on the item itself, opened once, and refuses a link (ELOOP): a link keeps no attributes
// of its own here, and what it leads to is another item, which may be anybody's. An item that was never
// given flags has none set.
[[nodiscard]] std::optional<DisplayFlags> displayFlags(const std::string& path);
[[nodiscard]] bool changeDisplayFlags(const std::string& path, DisplayFlags values, DisplayFlags mask);
[[nodiscard]] bool changeDisplayFlags(const OpenItem& item, DisplayFlags values, DisplayFlags mask);

// A folder keeps the image in its file "Icon\r", which replaces whatever had that name and is on the disk
// once this returns. A file keeps it in an attribute or, where the file system has no room for one that
// large, refers to the image file. False, with nothing changed, if that is no image.
[[nodiscard]] bool setCustomIcon(const std::string& path, const std::string& imageFile);

// Makes the file browsers that show the item read it again.
[[nodiscard]] bool announceChange(const std::string& path);

// Copies the extended attributes, access lists included, but for the one named `except`. Attributes that the
// target's file system or the caller's rights do not allow are left out.
[[nodiscard]] bool copyAttributes(int source, int target, std::string_view except = {});

}  // namespace platform
