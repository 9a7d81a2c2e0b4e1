#include "util/log/log_text.h"

#include <array>
#include <cstdarg>
#include <cstdio>
#include <utility>

namespace ixel {
namespace {

constexpr std::array kNamedEscapes = {
    std::pair{'\n', "\\n"},
    std::pair{'\r', "\\r"},
    std::pair{'\t', "\\t"},
};

bool isControlCharacter(unsigned char byte) {
    return byte < 0x20 || byte == 0x7F;
}

void appendEscape(std::string& text, char c) {
    for (const auto& [named, escape] : kNamedEscapes) {
        if (c == named) {
            text += escape;
            return;
        }
    }
    std::array<char, sizeof "\\xff"> escape;
    std::snprintf(escape.data(), escape.size(), "\\x%02x", static_cast<unsigned char>(c));
    text += escape.data();
}

}  // namespace

std::string escapeControlCharacters(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        if (isControlCharacter(static_cast<unsigned char>(c))) {
            appendEscape(escaped, c);
        } else {
            escaped += c;
        }
    }
    return escaped;
}

std::string oneLineMessage(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    va_list again;
    va_copy(again, arguments);
    const int size = std::vsnprintf(nullptr, 0, format, arguments);
    va_end(arguments);

    std::string message(size > 0 ? size : 0, '\0');
    if (size > 0) std::vsnprintf(message.data(), message.size() + 1, format, again);
    va_end(again);
    return escapeControlCharacters(message);
}

}  // namespace ixel
