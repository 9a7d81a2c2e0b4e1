#pragma once

#include <sys/types.h>

#include <string>

#include "platform/handles.h"

// Files that this process writes in folders that others may change. Each is reached through the walk
// (platform/path_walk.h) and used through the one descriptor that these answer, so a name swapped afterwards
// changes nothing. A failure leaves its reason in errno.
namespace platform {

// A new file at `path`, made by this call and open for reading and writing. Fails with EEXIST if anything is
// at the name, a link included.
[[nodiscard]] UniqueFd createFile(const std::string& path, mode_t mode);

// A regular file with a single name, opened with `flags` (O_RDWR, O_APPEND, O_CREAT...); O_TRUNC takes effect
// only once the file has passed. A link at the name fails with ELOOP, a second name (a hard link, which may
// lead to anyone's file) with EMLINK, a pipe or a device with EINVAL, and no call waits on a planted pipe.
[[nodiscard]] UniqueFd openPlainFile(const std::string& path, int flags, mode_t mode = 0);
[[nodiscard]] UniqueFd openPlainFileAt(int folder, const std::string& name, int flags, mode_t mode = 0);

// Removes a file or a link, never a folder.
[[nodiscard]] bool removeFile(const std::string& path);

// Whether `path` still names the item open as `fd`, and not something that took its name since.
[[nodiscard]] bool stillNames(const std::string& path, int fd);

}  // namespace platform
