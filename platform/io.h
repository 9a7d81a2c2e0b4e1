#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/handles.h"
#include "platform/places.h"

// Whole reads and writes: short transfers are continued, interrupted calls repeated, and a failure leaves
// its reason in errno.
namespace platform {

// Repeats a system call for as long as a signal interrupts it.
template <class Call>
auto retryOnInterrupt(Call call) {
    auto result = call();
    while (result == -1 && errno == EINTR) {
        result = call();
    }
    return result;
}

[[nodiscard]] bool writeAll(int fd, std::string_view bytes);
[[nodiscard]] bool writeAllAt(int fd, std::string_view bytes, off_t offset);

// The number of bytes read, which is less than the buffer's size only at the end of the file.
[[nodiscard]] std::optional<size_t> readUpTo(int fd, std::span<char> buffer);
[[nodiscard]] std::optional<size_t> readUpToAt(int fd, std::span<char> buffer, off_t offset);

[[nodiscard]] std::optional<std::string> readToEnd(int fd);
[[nodiscard]] bool copyToEnd(int source, int target);
[[nodiscard]] std::optional<std::string> readFile(const std::string& path);

// An item opened once, with the status of that descriptor: what a caller checks in `status` is what it then
// reads, changes or walks through `fd`, whatever is renamed into the path meanwhile. It was opened, and is
// changed, with the rights of `place`, the place of the folder that held it.
struct OpenItem {
    UniqueFd fd;
    struct stat status {};
    Place place{};
};

// For names that another user may swap: the item itself, never what a link leads to (ELOOP), and opened
// without waiting, so that a planted pipe cannot hold the call. `flags` adds to O_RDONLY; O_PATH is allowed.
// `parent` is an open folder or AT_FDCWD. A hard link that someone put there opens only as far as she
// could open it herself.
[[nodiscard]] std::optional<OpenItem> openItself(const std::string& path, int flags = 0);
[[nodiscard]] std::optional<OpenItem> openItselfAt(int parent, const std::string& name, int flags = 0);

// Whether nobody but root, or this process's own user, can have changed an opened file: it is theirs, has one
// name, nobody else may write it, and it lies where nobody else can put names.
bool isRootsAlone(const OpenItem& file);

enum class Links { Follow, Refuse };

// For paths that come from outside: a pipe or a device, which may never end, is refused. A file read with a
// limit is read up to it: the caller sees that it was longer by asking for one byte more than it accepts.
[[nodiscard]] UniqueFd openRegularFile(const std::string& path, Links links = Links::Follow);
[[nodiscard]] std::optional<std::string> readRegularFile(const std::string& path, size_t limit = SIZE_MAX,
                                                         Links links = Links::Follow);

// The system's description of an errno value. Safe on any thread.
std::string errorText(int error);

}  // namespace platform
