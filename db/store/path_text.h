#pragma once

#include <string>
#include <string_view>

// The texts in which other installers describe where a payload lies.
namespace Mirti {

inline constexpr std::string_view kInstallDirToken = "[INSTALLDIR]";

// What lies between the first `start` and the next `end`; empty if either is missing.
std::string pdbiExtractBetween(std::string_view text, std::string_view start, std::string_view end);

// Inserted text is not searched again.
void pdbiReplaceAllNoCase(std::string& text, std::string_view what, std::string_view replacement);

// Drops the last component of both paths for as long as it is the same, or until `a` is `stop`. Equal paths
// both become "/".
void EliminateMatchingPathComponentsFromEnd(std::string& a, std::string& b, std::string_view stop);

}  // namespace Mirti
