#pragma once

#include <string>
#include <string_view>

namespace platform {

// Gives the item at `path` the extended attributes held in an attribute file (the AppleDouble format of
// RFC 1740), each under "user." and its name. Those that the item cannot carry are left out, as all are on a
// link. False, with nothing changed, if the bytes are no such file.
bool applyAttributeFile(std::string_view bytes, const std::string& path);

}  // namespace platform
