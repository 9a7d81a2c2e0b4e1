#pragma once

#include <string>

#include "util/text/string_utils.h"

// A name on disk may look like a token, as "[name].js" does. Where such a name is recorded in a path that
// will be expanded, in a file list or a reverse element, its opening brackets are spelled ":x5B".
namespace NB {

inline std::string escapeBrackets(std::string literal) {
    StringUtils::Replace(literal, ":x5", ":x5_");  // for a name that looks like the escape
    StringUtils::Replace(literal, "[", ":x5B");
    return literal;
}

// For a path whose tokens have been expanded.
inline std::string unescapeBrackets(std::string path) {
    StringUtils::Replace(path, ":x5B", "[");
    StringUtils::Replace(path, ":x5_", ":x5");
    return path;
}

}  // namespace NB
