/*
 * Reads all names of a folder with their types in one pass over the raw directory records and
 * keeps them in a map, from which single names are then answered. Where the file system gave no
 * type, fstatat asks for it through the descriptor that stays open with the map. Paths that have
 * no listing go through the same classification by mode.
 */
#include "platform/folder_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <string_view>

#include "platform/file_tree.h"

namespace platform {
namespace {

constexpr size_t kListingBuffer = 32 * 1024;

ItemType typeOfMode(mode_t mode) {
    if (S_ISDIR(mode)) return ItemType::Folder;
    if (S_ISLNK(mode)) return ItemType::Link;
    return ItemType::Other;
}

Answer<ItemType> typeOfItem(int folder, const char* name) {
    struct stat status {};
    if (fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) != 0) return Answer<ItemType>::failed(errno);
    return Answer<ItemType>::present(typeOfMode(status.st_mode));
}

}  // namespace

Answer<ItemType> itemTypeAt(const std::string& path) {
    return typeOfItem(AT_FDCWD, path.c_str());
}

Answer<FolderListing> FolderListing::of(const std::string& path) {
    UniqueFd fd = openFolder(path);
    if (!fd) return Answer<FolderListing>::failed(errno);

    std::unordered_map<std::string, unsigned char> types;
    // Records are read in place, so the buffer needs the alignment of dirent64.
    alignas(dirent64) std::array<char, kListingBuffer> buffer;
    ssize_t size = 0;
    while ((size = getdents64(fd.get(), buffer.data(), buffer.size())) > 0) {
        for (ssize_t offset = 0; offset < size;) {
            const auto& entry = *reinterpret_cast<const dirent64*>(buffer.data() + offset);
            // Records differ in length; d_reclen leads to the next one.
            offset += entry.d_reclen;
            const std::string_view name = entry.d_name;
            if (name != "." && name != "..") types.emplace(name, entry.d_type);
        }
    }
    // 0 marks the end of the folder and a negative size a failure, which discards the names read
    // so far.
    if (size < 0) return Answer<FolderListing>::failed(errno);
    return Answer<FolderListing>::present(FolderListing(std::move(fd), std::move(types)));
}

Answer<ItemType> FolderListing::typeOf(const std::string& name) const {
    const auto found = types_.find(name);
    if (found == types_.end()) return Answer<ItemType>::absent();
    switch (found->second) {
    case DT_DIR:
        return Answer<ItemType>::present(ItemType::Folder);
    case DT_LNK:
        return Answer<ItemType>::present(ItemType::Link);
    case DT_UNKNOWN:
        break;
    default:
        return Answer<ItemType>::present(ItemType::Other);
    }
    return typeOfItem(fd_.get(), name.c_str());
}

bool removeItemAt(int folder, const std::string& name) {
    if (unlinkat(folder, name.c_str(), 0) == 0) return true;
    // Linux answers EISDIR to a plain unlink of a folder; only then is the removal tried again as
    // that of an empty folder.
    return errno == EISDIR && unlinkat(folder, name.c_str(), AT_REMOVEDIR) == 0;
}

}  // namespace platform
