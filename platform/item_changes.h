#pragma once

#include <sys/types.h>

#include <ctime>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/io.h"

// Changing what an item is (its mode, owner, times or extended attributes) where another user may swap the
// name for a link: the item is opened once, itself, and each change reaches that same object through the
// descriptor, so what a caller reads in `status` is what it changes, with the rights of the place where it
// was opened (OpenItem::place). A file with more than one name is changed only where nobody but root can put
// names (else EMLINK). A failure leaves its reason in errno.
namespace platform {

// A link is refused with ELOOP, never followed. The descriptor refers to the item without opening it, so a
// pipe cannot hold the call, a device is not woken, and no right to read the item is needed.
[[nodiscard]] std::optional<OpenItem> openToChange(const std::string& path);

// An item that already has this mode is left alone.
[[nodiscard]] bool setMode(const OpenItem& item, mode_t mode);

// For a file or folder that this thread has just made, and holds open for reading or writing, with the
// rights it made it with.
[[nodiscard]] bool setModeOfMade(int made, mode_t mode);

// An item that already has these ids is left alone, and so keeps its set-user-id bit.
[[nodiscard]] bool setOwner(const OpenItem& item, uid_t owner, gid_t group);

// Both the access and the modification time become the present.
[[nodiscard]] bool setTimesToNow(const OpenItem& item);
[[nodiscard]] bool setTimes(const OpenItem& item, const timespec& access, const timespec& modification);

// The size of the value, which must fit in `buffer` (ERANGE). ENODATA when the item has no such attribute.
[[nodiscard]] std::optional<size_t> readAttribute(const OpenItem& item, const char* name,
                                                  std::span<char> buffer);
[[nodiscard]] bool setAttribute(const OpenItem& item, const char* name, std::string_view value);
[[nodiscard]] bool removeAttribute(const OpenItem& item, const char* name);

}  // namespace platform
