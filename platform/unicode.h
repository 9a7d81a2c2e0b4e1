#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

bool isValidUtf8(std::string_view text);

// Normalization Form C; nothing for a text that is not UTF-8.
std::optional<std::string> composed(std::string_view text);

// Case folding without normalisation; nothing for a text that is not UTF-8.
std::optional<std::string> caseFolded(std::string_view text);

// Nothing for a malformed text.
std::optional<std::u16string> toUtf16(std::string_view text);
std::optional<std::string> toUtf8(std::u16string_view text);

}  // namespace platform
