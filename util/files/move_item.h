#pragma once

#include "util/files/file_system_path.h"

namespace FileSystemUtils {

enum class MoveResult { Moved, DestinationTaken, Failed };

// `MoveFile` for callers to whom an existing destination is no success.
MoveResult moveItem(const FileSystemPath& source, const FileSystemPath& destination, unsigned flags);

}  // namespace FileSystemUtils
