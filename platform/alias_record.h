#pragma once

#include <optional>
#include <string>
#include <string_view>

// An alias record is a string of opaque bytes that finds a file or folder again after it was moved or renamed
// on its volume. Records are stored in the databases, so their format must stay readable.
namespace platform {

// Nothing when the path does not lead to anything. Links are followed.
[[nodiscard]] std::optional<std::string> makeAliasRecord(const std::string& path);

// The item's present path. Nothing for a damaged record or a deleted item, even if another item has taken its
// path. Following a move takes root's rights and a file system with file handles; no volume is ever searched.
[[nodiscard]] std::optional<std::string> resolveAliasRecord(std::string_view record);

}  // namespace platform
