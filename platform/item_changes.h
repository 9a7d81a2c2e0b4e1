#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "platform/io.h"

// Changing what an item is (its mode, owner or times) where another user may swap the name for a link: the
// item is opened once, itself, and each change reaches that same object through the descriptor, so what a
// caller reads in `status` is what it changes. A failure leaves its reason in errno.
namespace platform {

// A link is refused with ELOOP, never followed. The descriptor refers to the item without opening it, so a
// pipe cannot hold the call, a device is not woken, and no right to read the item is needed.
std::optional<OpenItem> openToChange(const std::string& path);

bool setMode(const OpenItem& item, mode_t mode);

// An item that already has these ids is left alone, and so keeps its set-user-id bit.
bool setOwner(const OpenItem& item, uid_t owner, gid_t group);

// Both the access and the modification time become the present.
bool setTimesToNow(const OpenItem& item);

}  // namespace platform
