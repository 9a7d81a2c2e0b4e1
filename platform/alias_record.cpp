#include "platform/alias_record.h"

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <iomanip>
#include <sstream>

#include "platform/file_tree.h"

namespace platform {
namespace {

constexpr std::string_view kFormat = "alias1";

// The kernel's own name for an item. Unlike an inode number it is never given to another one.
struct FileHandle {
    int type = 0;
    std::string bytes;  // empty where the file system has no handles

    bool operator==(const FileHandle&) const = default;
};

struct Record {
    std::string path;
    dev_t device = 0;
    ino_t inode = 0;
    FileHandle handle;
    FileHandle parentHandle;
};

class HandleBuffer {
public:
    HandleBuffer() { get()->handle_bytes = MAX_HANDLE_SZ; }

    file_handle* get() { return reinterpret_cast<file_handle*>(storage_.data()); }
    char* bytes() { return storage_.data() + offsetof(file_handle, f_handle); }

private:
    alignas(file_handle) std::array<char, sizeof(file_handle) + MAX_HANDLE_SZ> storage_{};
};

FileHandle handleOf(const std::string& path) {
    HandleBuffer buffer;
    int mount = 0;
    if (name_to_handle_at(AT_FDCWD, path.c_str(), buffer.get(), &mount, AT_SYMLINK_FOLLOW) != 0) return {};
    return {buffer.get()->handle_type, std::string(buffer.bytes(), buffer.get()->handle_bytes)};
}

// `volume` is any open folder of the handle's volume.
std::optional<std::string> pathOf(const FileHandle& handle, const UniqueFd& volume) {
    if (handle.bytes.empty() || handle.bytes.size() > MAX_HANDLE_SZ) return std::nullopt;
    HandleBuffer buffer;
    buffer.get()->handle_type = handle.type;
    buffer.get()->handle_bytes = static_cast<unsigned>(handle.bytes.size());
    std::ranges::copy(handle.bytes, buffer.bytes());

    const UniqueFd item(open_by_handle_at(volume.get(), buffer.get(), O_PATH | O_CLOEXEC));
    if (!item) return std::nullopt;
    return linkText("/proc/thread-self/fd/" + std::to_string(item.get()));
}

// Device numbers can change with a restart, so they count only where there is no handle.
bool isAt(const Record& record, const std::string& path) {
    // A path that cannot be examined is no proof of the item; the handle still may find it.
    const auto status = fileStatus(path);
    if (!status.isPresent() || status->st_ino != record.inode) return false;
    return record.handle.bytes.empty() ? status->st_dev == record.device : handleOf(path) == record.handle;
}

UniqueFd openNearestFolder(std::string path) {
    UniqueFd folder;
    while (!folder && path != parentOf(path)) {
        path = parentOf(path);
        folder = openFolder(path);
    }
    return folder;
}

std::optional<std::string> followMove(const Record& record) {
    const UniqueFd volume = openNearestFolder(record.path);
    if (auto path = pathOf(record.handle, volume); path && isAt(record, *path)) return path;

    // The kernel can always name a folder, but a file only while it remembers having looked it up.
    const auto parent = pathOf(record.parentHandle, volume);
    if (!parent) return std::nullopt;
    std::string path = joinPath(*parent, nameOf(record.path));
    if (!isAt(record, path)) return std::nullopt;
    return path;
}

std::string encode(const Record& record) {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << kFormat << ' ' << std::quoted(record.path) << ' ' << record.device << ' ' << record.inode;
    for (const FileHandle* handle : {&record.handle, &record.parentHandle}) {
        out << ' ' << handle->type << ' ' << std::quoted(handle->bytes);
    }
    return out.str();
}

std::optional<Record> decode(std::string_view bytes) {
    std::istringstream in{std::string(bytes)};
    in.imbue(std::locale::classic());
    std::string format;
    Record record;
    in >> format >> std::quoted(record.path) >> record.device >> record.inode;
    for (FileHandle* handle : {&record.handle, &record.parentHandle}) {
        in >> handle->type >> std::quoted(handle->bytes);
    }
    if (!in || format != kFormat) return std::nullopt;
    return record;
}

}  // namespace

std::optional<std::string> makeAliasRecord(const std::string& path) {
    const auto real = realPath(path);
    if (!real.isPresent()) return std::nullopt;
    const auto status = fileStatus(*real);
    if (!status.isPresent()) return std::nullopt;
    return encode({*real, status->st_dev, status->st_ino, handleOf(*real), handleOf(parentOf(*real))});
}

std::optional<std::string> resolveAliasRecord(std::string_view bytes) {
    const auto record = decode(bytes);
    if (!record) return std::nullopt;
    return isAt(*record, record->path) ? realPath(record->path).presentOnly() : followMove(*record);
}

}  // namespace platform
