#pragma once

#include <string>

// Registry paths, which packages shared with other platforms may name. A false result changes nothing.
namespace NBCommonUtils {

// Between the five roots ("HKEY_CLASSES_ROOT", ...) and their numbers, "0" to "4".
bool IsValidRegistryRootString(const std::string& root, std::string& number);
bool getRegistryRootStringFromNumberedRoot(const std::string& number, std::string& root);

// Splits at the first run of backslashes; false if nothing follows it. A path without any is both root and
// key.
bool getRegistryRootAndKeyFromPath(const std::string& path, std::string& root, std::string& key);

}  // namespace NBCommonUtils
