#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/handles.h"
#include "platform/io.h"

// Reaching what lies below a folder that the caller holds open and has checked, by a relative path that the
// folder's content may not steer: one name at a time, no link followed, never out of the folder. A path with
// ".." fails with EXDEV; empty names, "." and a leading "/" change nothing.
namespace platform {

// Opens the folder `name` in `parent` for the walk's next step. The default takes only a real folder.
using EnterFolder = std::function<UniqueFd(int parent, const std::string& name)>;

// The folder at `relativePath` ("" or "." for `folder` itself, as a new descriptor).
[[nodiscard]] UniqueFd folderBelow(int folder, std::string_view relativePath, const EnterFolder& enter = {});

// The item itself at `relativePath`, opened as openItselfAt opens it. `flags` adds to O_RDONLY.
[[nodiscard]] std::optional<OpenItem> openBelow(int folder, const std::string& relativePath, int flags = 0);

}  // namespace platform
