#pragma once

#include <string>

#include "util/files/file_system_path.h"

namespace FolderResolver {

// The folder that a key of a command list, such as "KelvoCommon" or "UserDesktop", stands for; it is created
// if missing, but for a last component "Kelvo". False, with `path` unchanged and errno set, for an unknown key
// (EINVAL) or a folder that cannot be had (the fault).
bool ExpandPathKey(const std::string& key, FileSystemPath& path);

}  // namespace FolderResolver
