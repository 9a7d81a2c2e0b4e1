#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

bool isValidUtf8(std::string_view text);

// Normalization Form C; nothing for a text that is not UTF-8.
std::optional<std::string> composed(std::string_view text);

}  // namespace platform
