#pragma once

#include <string>
#include <string_view>

// One record is one line, whatever text from outside its message carries.
namespace ixel {

// Writes each control character as a visible escape: "\n", "\r", "\t", or "\x1b" and the like. Every other
// byte stays, backslashes and UTF-8 included, so that escaping twice changes nothing.
std::string escapeControlCharacters(std::string_view text);

// The message of a printf format and its arguments, escaped as above.
std::string oneLineMessage(const char* format, ...);

}  // namespace ixel
