#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/io.h"

namespace platform {

// Gives the item at `path` the extended attributes held in an attribute file (the AppleDouble format of
// RFC 1740), each under "user." and its name. Those that the item cannot carry are left out, as all are on a
// link. False, with nothing changed, if the bytes are no such file.
[[nodiscard]] bool applyAttributeFile(std::string_view bytes, const std::string& path);

// The same for an item opened as openToChange opens it (platform/item_changes.h). Without one the bytes are
// only judged.
[[nodiscard]] bool applyAttributeFile(std::string_view bytes, const std::optional<OpenItem>& item);

// No attribute file is larger: a resource fork, its largest part, holds at most 16 MiB, and the display
// information and named attributes beside it are small. Larger ones are refused unread.
inline constexpr uint64_t kLargestAttributeFile = uint64_t{17} << 20;

}  // namespace platform
