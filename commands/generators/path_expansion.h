#pragma once

#include <string>

#include "nbtav/property.h"

namespace NB {

// Expands the tokens of a path as `bag.expand` does, and reports in the same way whether every one was known.
// A path that begins with a token whose value is empty stays as it was and fails, as one whose first token is
// unknown does: "[Empty]/sub" would otherwise name "/sub". ".." is resolved in the expanded text, and a path
// that it leads out of the folder named by its first token fails too.
bool expandPathTokens(const NBProperty& bag, std::string& path);

}  // namespace NB
