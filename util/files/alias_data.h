#pragma once

#include <string>

// Alias records as the databases store them: in Base64.
namespace IXELUtils {

// Empty if no record can be made.
std::string CreateAliasData(const std::string& path);

// The target's present path; empty if it cannot be found.
std::string ResolveAliasData(const std::string& text);

}  // namespace IXELUtils
