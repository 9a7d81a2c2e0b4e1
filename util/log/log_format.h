#pragma once

#include <string>
#include <string_view>
#include <type_traits>

namespace ixel {

// What a value travels as through "...": strings as their text, enumerations as their number.
template <class T>
auto toVararg(const T& value) {
    if constexpr (std::is_same_v<T, std::string>) {
        return value.c_str();
    } else if constexpr (std::is_enum_v<T>) {
        return +static_cast<std::underlying_type_t<T>>(value);
    } else if constexpr (std::is_arithmetic_v<T>) {
        return +value;
    } else {
        return value;
    }
}

// A printf format that the compiler has checked against `Args`. Only a constant converts to it, so text from
// outside can be an argument of a message but never its format.
template <class... Args>
class CheckedFormat {
public:
    consteval CheckedFormat(const char* text) : text_(text) {
        std::string_view rest = text;
        const bool matches = (accepts<decltype(toVararg(std::declval<Args>()))>(takeConversion(rest)) && ...);
        if (!matches || takeConversion(rest).letter) formatDoesNotMatchItsArguments();
    }

    const char* c_str() const { return text_; }

private:
    struct Conversion {
        char letter = '\0';
        bool wide = false;
    };

    static consteval Conversion takeConversion(std::string_view& rest) {
        for (size_t at = rest.find('%'); at != rest.npos; at = rest.find('%')) {
            const size_t end = rest.find_first_not_of("-+ #.0123456789hljz", at + 1);
            const Conversion found{rest.at(end), rest.substr(at, end - at).find_first_of("ljz") != rest.npos};
            rest.remove_prefix(end + 1);
            if (found.letter != '%') return found;
        }
        return {};
    }

    template <class T>
    static consteval bool accepts(Conversion conversion) {
        const auto isOneOf = [&](std::string_view letters) {
            return letters.find(conversion.letter) != letters.npos;
        };
        if (std::is_integral_v<T>) return isOneOf("cdiouxX") && conversion.wide == (sizeof(T) > sizeof(int));
        if (std::is_floating_point_v<T>) return isOneOf("efg");
        if (std::is_convertible_v<T, const char*>) return isOneOf("s");
        return std::is_pointer_v<T> && isOneOf("p");
    }

    // Not constexpr: reaching it stops the compilation, with its name in the message.
    static void formatDoesNotMatchItsArguments() {}

    const char* text_;
};

// For parameter lists: `Args` is deduced from the arguments alone.
template <class... Args>
using LogFormat = CheckedFormat<std::decay_t<const Args>...>;

}  // namespace ixel
