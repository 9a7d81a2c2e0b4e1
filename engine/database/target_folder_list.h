#pragma once

#include <set>
#include <string>
#include <string_view>

// The stored form of a package's targets: joined by ",", the last added first, with no escaping.
namespace NB {

// Whether a path means the same place whatever the working directory: it begins with "/" or a token.
bool isInstalledPath(std::string_view path);

// A piece that is no installed path belongs to a name with a comma in it.
std::set<std::string> parseTargetFolderList(const std::string& list);

// The value that appending each folder in turn would give, so one that the list contains already is left
// out. It does not take quadratic time, as those appends would.
std::string extendTargetFolderList(const std::string& list, const std::set<std::string>& folders);

}  // namespace NB
