#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

// One record is one line, whatever text from outside its message carries.
namespace ixel {

// Writes each control character as a visible escape: "\n", "\r", "\t", or "\x1b" and the like. Every other
// byte stays, backslashes and UTF-8 included, so that escaping twice changes nothing.
std::string escapeControlCharacters(std::string_view text);

// A text argument of a message, escaped. Made for one call, it lives until that call returns.
class EscapedText {
public:
    explicit EscapedText(const char* text);

    // Null for null.
    const char* value() const { return text_ ? text_->c_str() : nullptr; }

private:
    std::optional<std::string> text_;
};

// Any other argument, as it is.
template <class T>
struct PlainArgument {
    T value() const { return argument; }

    T argument;
};

template <class T>
auto oneLineArgument(T argument) {
    if constexpr (std::is_convertible_v<T, const char*>) {
        return EscapedText(argument);
    } else {
        return PlainArgument<T>{argument};
    }
}

}  // namespace ixel
