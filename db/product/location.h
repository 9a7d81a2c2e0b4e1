#pragma once

#include <optional>
#include <string>

namespace TAVWrapper {

// Where nbtav.db lies, whether or not it exists; nothing when the machine's folders cannot be found.
std::optional<std::string> productDatabasePath();

}  // namespace TAVWrapper
