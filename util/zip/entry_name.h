#pragma once

#include <string>
#include <string_view>

// An entry's name as UTF-8. One that the archive marks as UTF-8, or that is valid UTF-8 (as many archivers
// write without the mark), stays as stored; any other is read as IBM code page 437, the format's default.
std::string entryNameText(std::string_view stored, bool isMarkedUtf8);
