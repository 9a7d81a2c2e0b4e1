#pragma once

#include <string>

namespace platform {

// A random UUID in the 8-4-4-4-12 form, in capitals.
std::string newUuid();

}  // namespace platform
