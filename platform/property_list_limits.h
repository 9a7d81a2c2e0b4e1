#pragma once

#include <cstddef>
#include <string_view>

// libplist recurses as deep as a list is nested and copies a shared value for each reference to it, so a
// small file can exhaust the stack or the memory. Any user can offer one, in the bundle of a running program.
namespace platform {

inline constexpr size_t kLargestPropertyList = 16 * 1024 * 1024;

bool isBinaryPropertyList(std::string_view bytes);

// Whether libplist can take these bytes, which says nothing about their being a property list.
bool isSafePropertyList(std::string_view bytes);

}  // namespace platform
