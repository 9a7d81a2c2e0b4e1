/*
 * Moves whole buffers through descriptors and opens files by path under the rights of the place
 * that holds them. The reads and writes rest on one loop that carries on after short transfers;
 * the whole-stream functions repeat it chunk by chunk and take a short chunk as the end. Opening
 * an item itself goes from the path to its parent folder and place, then to one open and a status
 * taken from that descriptor. Regular files are opened first and checked afterwards, so the check
 * and the later reads concern the same file.
 */
#include "platform/io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <system_error>

#include "platform/path_walk.h"
#include "platform/places.h"

namespace platform {
namespace {

// Calls `step(done)` until `size` bytes are through or it transfers none.
template <class Step>
std::optional<size_t> transfer(size_t size, Step step) {
    // With a size of 0 the loop makes no system call and succeeds with 0. A failure midway gives
    // no value, so the count already transferred is lost to the caller.
    size_t done = 0;
    while (done < size) {
        const ssize_t count = retryOnInterrupt([&] { return step(done); });
        if (count < 0) return std::nullopt;
        if (count == 0) break;
        done += static_cast<size_t>(count);
    }
    return done;
}

}  // namespace

bool writeAll(int fd, std::string_view bytes) {
    const auto step = [&](size_t done) { return write(fd, bytes.data() + done, bytes.size() - done); };
    return transfer(bytes.size(), step) == bytes.size();
}

bool writeAllAt(int fd, std::string_view bytes, off_t offset) {
    // Each step moves both the pointer and the file offset by `done`: if 30 of 50 bytes go out at
    // offset 100, the next call writes 20 bytes at 130. The descriptor's own position stays as it
    // was.
    const auto step = [&](size_t done) {
        return pwrite(fd, bytes.data() + done, bytes.size() - done, offset + static_cast<off_t>(done));
    };
    return transfer(bytes.size(), step) == bytes.size();
}

std::optional<size_t> readUpTo(int fd, std::span<char> buffer) {
    return transfer(buffer.size(),
                    [&](size_t done) { return read(fd, buffer.data() + done, buffer.size() - done); });
}

std::optional<size_t> readUpToAt(int fd, std::span<char> buffer, off_t offset) {
    return transfer(buffer.size(), [&](size_t done) {
        return pread(fd, buffer.data() + done, buffer.size() - done, offset + static_cast<off_t>(done));
    });
}

std::optional<std::string> readToEnd(int fd) {
    std::string content;
    std::array<char, 16 * 1024> chunk;
    // 40000 bytes arrive as 16384, 16384 and 7232, and the last, short count ends the loop. A file
    // of exactly 16384 bytes needs a second round that reads 0.
    while (const auto count = readUpTo(fd, chunk)) {
        content.append(chunk.data(), *count);
        if (*count < chunk.size()) return content;
    }
    return std::nullopt;
}

bool copyToEnd(int source, int target) {
    std::array<char, 64 * 1024> chunk;
    // On failure, the chunks written so far stay in the target.
    while (const auto count = readUpTo(source, chunk)) {
        if (!writeAll(target, {chunk.data(), *count})) return false;
        if (*count < chunk.size()) return true;
    }
    return false;
}

std::optional<std::string> readFile(const std::string& path) {
    const UniqueFd file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file) return std::nullopt;
    return readToEnd(file.get());
}

namespace {

std::optional<OpenItem> openItselfIn(int parent, const Place& place, std::string_view folder,
                                     const std::string& name, int flags) {
    // Opening a name only to refer to it reads nothing of what it names; whatever is then done through the
    // descriptor is done with the place's rights (OpenItem::place).
    const bool refersOnly = (flags & O_PATH) != 0 && !place.refused();
    // Must outlive both the open and the fstat below, which run with these rights. A refused place
    // is passed on even for O_PATH, so that it is not replaced by the default one.
    const ActingIn acting(refersOnly ? Place{} : place, folder);
    if (!acting) return std::nullopt;
    OpenItem item{
        .fd = UniqueFd(openat(parent, name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)),
        .status = {},
        .place = place};
    if (!item.fd || fstat(item.fd.get(), &item.status) != 0) return std::nullopt;
    return item;
}

}  // namespace

std::optional<OpenItem> openItselfAt(int parent, const std::string& name, int flags) {
    return openItselfIn(parent, placeOfFolder(parent), {}, name, flags);
}

std::optional<OpenItem> openItself(const std::string& path, int flags) {
    if (const auto parent = reachParent(path)) {
        return openItselfIn(parent->fd.get(), parent->place, parent->folder, parent->name, flags);
    }
    // EINVAL marks a path without a parent folder to open it from; other errors are final.
    if (errno != EINVAL) return std::nullopt;

    // "/" and names such as ".." have no folder that holds them, and are no link.
    const UniqueFd folder = reachFolder(path);
    return folder ? openItselfAt(folder.get(), ".", flags) : std::nullopt;
}

bool isRootsAlone(const OpenItem& file) {
    const struct stat& status = file.status;
    return S_ISREG(status.st_mode) && status.st_nlink == 1 && isTrustedOwner(status.st_uid) &&
           (status.st_mode & (S_IWGRP | S_IWOTH)) == 0 && file.place.rootsAlone();
}

UniqueFd openRegularFile(const std::string& path, Links links) {
    constexpr int kFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY;
    UniqueFd file;
    if (links == Links::Follow) {
        file = reachTarget(path, kFlags);
    } else if (auto item = openItself(path, kFlags)) {
        file = std::move(item->fd);
    }
    struct stat status;
    if (!file || fstat(file.get(), &status) != 0) return {};
    // O_NONBLOCK let a pipe open at once, so its type can be refused here instead of the open
    // waiting for a writer.
    if (S_ISREG(status.st_mode)) return file;
    errno = S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
    return {};
}

std::optional<std::string> readRegularFile(const std::string& path, size_t limit, Links links) {
    const UniqueFd file = openRegularFile(path, links);
    struct stat status;
    if (!file || fstat(file.get(), &status) != 0) return std::nullopt;

    // The size is a snapshot: bytes appended later are not read, and if a file of 100 bytes
    // shrinks to 60 before the read, the resize below cuts off the 40 unused zero bytes.
    std::string content(std::min(static_cast<size_t>(status.st_size), limit), '\0');
    const auto size = readUpTo(file.get(), content);
    if (!size) return std::nullopt;
    content.resize(*size);
    return content;
}

std::string errorText(int error) {
    // The system's own words for the errno that stands for a refused place would name something else.
    if (error == kRefusedPlace) return "Refused in a place that another user could change";
    return std::generic_category().message(error);
}

}  // namespace platform
