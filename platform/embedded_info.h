#pragma once

#include <optional>
#include <string_view>

namespace platform {

// The "__info_plist" section within the bytes of a 32-bit Mach-O or a 64-bit ELF file of this machine's byte
// order. Nothing for any other file, or if a record on the way reaches past its end.
[[nodiscard]] std::optional<std::string_view> embeddedPropertyList(std::string_view file);

}  // namespace platform
