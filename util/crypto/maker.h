#pragma once

#include <array>
#include <string_view>

#include "nbtav/public_key.h"

// What identifies the maker. The build generates the definitions from its options: see cmake/maker.cmake.
namespace IXELUtils {

// The company's full name and its abbreviation. An empty one matches nothing.
extern const std::array<std::string_view, 2> kCompanyNames;

}  // namespace IXELUtils
