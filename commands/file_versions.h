#pragma once

#include <string>

#include "util/text/string_utils.h"

// The versions that asset files carry inside. The files are untrusted: whatever is wrong with one, its reader
// answers false and leaves `version` alone.
namespace NBCommonUtils {

// A TrueType or OpenType font's revision: 2.25 reads as 2.250.0.0.
bool GetFontVersion(const std::string& path, StringUtils::PackageVersion& version);

// An ICC profile's time of creation: year, month, day, minute of the day. The path must hold one of the
// extensions of colour profiles.
bool GetColorProfileVersion(const std::string& path, StringUtils::PackageVersion& version);

// The first four dotted numbers after "@@@SCRIPTVER@@@" at the start of a script.
bool GetJSXFileVersion(const std::string& path, StringUtils::PackageVersion& version);

// `order` becomes -1, 0 or 1 as the first file is older than the second, as old, or newer. False if the first
// has no version; a second without one counts as 0.0.0.0.
bool CompareFontVersions(const std::string& first, const std::string& second, int& order);
bool CompareColorProfileVersions(const std::string& first, const std::string& second, int& order);
bool CompareJSXVersions(const std::string& first, const std::string& second, int& order);

// The same for dynamic libraries.
bool compareFileVersions(const std::string& first, const std::string& second, int& order);

}  // namespace NBCommonUtils
