#pragma once

#include <sys/types.h>

#include <string_view>

// How a carriage return is written in a path that was stored in XML.
inline constexpr std::string_view kCarriageReturnEscape = ":x0D";

// The mode of a folder that is made on the way to something else.
inline constexpr mode_t kDefaultFolderMode = 0775;
