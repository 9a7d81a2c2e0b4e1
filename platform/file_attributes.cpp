#include "platform/file_attributes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "platform/durability.h"
#include "platform/file_tree.h"
#include "platform/io.h"
#include "platform/item_changes.h"
#include "platform/places.h"

namespace platform {
namespace {

using namespace std::string_view_literals;

constexpr char kIconAttribute[] = "user.nbtav.icon";
constexpr char kIconFileAttribute[] = "user.nbtav.icon_file";
constexpr char kFolderIconName[] = "Icon\r";

constexpr std::array kImageSignatures = {"icns"sv,  "\x89PNG\r\n"sv, "\xFF\xD8\xFF"sv, "GIF8"sv,    "II*\0"sv,
                                         "MM\0*"sv, "BM"sv,          "%PDF-"sv,        "\0\0\1\0"sv};

class FinderInfo {
public:
    static std::optional<FinderInfo> of(const OpenItem& item) {
        FinderInfo info;
        if (readAttribute(item, kFinderInfoAttribute, info.bytes_) || errno == ENODATA || errno == ENOTSUP) {
            return info;
        }
        return std::nullopt;
    }

    bool saveTo(const OpenItem& item) const {
        return setAttribute(item, kFinderInfoAttribute, {bytes_.data(), bytes_.size()});
    }

    DisplayFlags flags() const {
        return static_cast<DisplayFlags>(byteAt(kFlagsAt) << 8 | byteAt(kFlagsAt + 1));
    }

    void setFlags(DisplayFlags flags) {
        bytes_[kFlagsAt] = static_cast<char>(flags >> 8);
        bytes_[kFlagsAt + 1] = static_cast<char>(flags);
    }

private:
    static constexpr size_t kFlagsAt = 8;

    unsigned byteAt(size_t at) const { return static_cast<uint8_t>(bytes_[at]); }

    std::array<char, 32> bytes_{};
};

// Runs a call of the kind that tells the size it needs when given no buffer.
template <class Call>
std::optional<std::string> readSized(Call call) {
    const ssize_t needed = call(nullptr, 0);
    if (needed < 0) return std::nullopt;
    std::string bytes(static_cast<size_t>(needed), '\0');
    const ssize_t size = needed == 0 ? 0 : call(bytes.data(), bytes.size());
    if (size < 0) return std::nullopt;
    bytes.resize(static_cast<size_t>(size));
    return bytes;
}

bool isNotAllowed(int error) {
    return error == ENOTSUP || error == EPERM || error == EACCES || error == E2BIG || error == ERANGE;
}

// A file that nobody had, under a name that was free in the opened folder. `path` only suggests the names:
// what is created is never an item that was there, nor what a link there leads to.
std::optional<std::pair<std::string, UniqueFd>> createFileIn(const OpenItem& folder,
                                                             const std::string& path) {
    constexpr int kAttempts = 10;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const auto unused = unusedNameIn(path);
        if (!unused) break;
        std::string name = nameOf(*unused);
        const ActingIn acting(placeOf(folder.status));
        if (!acting) break;
        UniqueFd file(
            openat(folder.fd.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, DEFFILEMODE));
        if (file) return std::pair{std::move(name), std::move(file)};
        if (errno != EEXIST) break;
    }
    return std::nullopt;
}

// Readers see the old icon or the new one, never a part, and only in the folder that was opened.
bool storeFolderIcon(const OpenItem& folder, const std::string& path, std::string_view image) {
    auto created = createFileIn(folder, path);
    if (!created) return false;
    const std::string& name = created->first;
    const Place inside = placeOf(folder.status);
    ScopeGuard discard([&] {
        const ActingIn acting(inside);
        if (acting) unlinkat(folder.fd.get(), name.c_str(), 0);
    });

    OpenItem file{.fd = std::move(created->second), .status = {}, .place = inside};
    if (fstat(file.fd.get(), &file.status) != 0 || !writeAll(file.fd.get(), image) ||
        !changeDisplayFlags(file, kFlagInvisible, kFlagInvisible) || fsync(file.fd.get()) != 0 ||
        !file.fd.close()) {
        return false;
    }
    {
        const ActingIn acting(inside);
        if (!acting || renameat(folder.fd.get(), name.c_str(), folder.fd.get(), kFolderIconName) != 0) return false;
    }
    discard.dismiss();
    return flushFolder(folder.fd.get());
}

bool storeFileIcon(const OpenItem& file, std::string_view image, const std::string& imageFile) {
    const bool embedded = setAttribute(file, kIconAttribute, image);
    if (!embedded && !setAttribute(file, kIconFileAttribute, imageFile)) return false;
    // The icon of the other kind may be missing, or the file system may keep none.
    return removeAttribute(file, embedded ? kIconFileAttribute : kIconAttribute) || errno == ENODATA ||
           errno == ENOTSUP;
}

}  // namespace

std::optional<DisplayFlags> displayFlags(const std::string& path) {
    const auto item = openToChange(path);
    const auto info = item ? FinderInfo::of(*item) : std::nullopt;
    if (!info) return std::nullopt;
    return info->flags();
}

bool changeDisplayFlags(const std::string& path, DisplayFlags values, DisplayFlags mask) {
    const auto item = openToChange(path);
    return item && changeDisplayFlags(*item, values, mask);
}

bool changeDisplayFlags(const OpenItem& item, DisplayFlags values, DisplayFlags mask) {
    auto info = FinderInfo::of(item);
    if (!info) return false;
    const auto flags = static_cast<DisplayFlags>((info->flags() & ~mask) | (values & mask));
    if (flags == info->flags()) return true;
    info->setFlags(flags);
    return info->saveTo(item);
}

bool setCustomIcon(const std::string& path, const std::string& imageFile) {
    const auto image = readRegularFile(imageFile);
    const auto startsImage = [&](std::string_view signature) { return image->starts_with(signature); };
    if (!image || std::ranges::none_of(kImageSignatures, startsImage)) return false;

    const auto item = openToChange(path);
    if (!item) return false;
    if (S_ISDIR(item->status.st_mode)) {
        return storeFolderIcon(*item, path, *image) &&
               changeDisplayFlags(*item, kFlagCustomIcon, kFlagCustomIcon);
    }
    const auto imagePath = realPath(imageFile);
    if (!imagePath.isPresent()) {
        errno = imagePath.whyNotPresent();
        return false;
    }
    const bool stored = storeFileIcon(*item, *image, *imagePath);
    return stored && changeDisplayFlags(*item, kFlagCustomIcon, kFlagCustomIcon);
}

bool announceChange(const std::string& path) {
    // File browsers watch for changed attributes, and writing the times back counts as one.
    const auto item = openToChange(path);
    return item && setTimes(*item, item->status.st_atim, item->status.st_mtim);
}

bool copyAttributes(int source, int target, std::string_view except) {
    const auto names = readSized([&](char* buffer, size_t size) { return flistxattr(source, buffer, size); });
    if (!names) return errno == ENOTSUP;

    for (const char* name = names->data(); name < names->data() + names->size(); name += strlen(name) + 1) {
        if (name == except) continue;
        const auto value =
            readSized([&](char* buffer, size_t size) { return fgetxattr(source, name, buffer, size); });
        const bool copied = value && fsetxattr(target, name, value->data(), value->size(), 0) == 0;
        if (!copied && !isNotAllowed(errno)) return false;
    }
    return true;
}

}  // namespace platform
