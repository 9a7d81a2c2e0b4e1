/*
 * Copies text byte by byte and replaces control characters with printable escapes, so that a line
 * feed inside a text cannot split a log line.
 */
#include "util/log/log_text.h"

#include <array>
#include <cstdio>
#include <utility>

namespace ixel {
namespace {

constexpr std::array kNamedEscapes = {
    std::pair{'\n', "\\n"},
    std::pair{'\r', "\\r"},
    std::pair{'\t', "\\t"},
};

// Takes an unsigned char because char may be signed: a UTF-8 byte such as 0xC3 would then be
// negative and pass for less than 0x20.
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
    // Room for four characters and the closing null: 0x1B becomes "\x1b".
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

EscapedText::EscapedText(const char* text) {
    if (text) text_ = escapeControlCharacters(text);
}

}  // namespace ixel
