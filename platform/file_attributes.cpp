#include "platform/file_attributes.h"

#include <fcntl.h>
#include <sys/xattr.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/file_copy.h"
#include "platform/file_tree.h"
#include "platform/io.h"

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
    static std::optional<FinderInfo> of(const std::string& path) {
        FinderInfo info;
        if (getxattr(path.c_str(), kFinderInfoAttribute, info.bytes_.data(), info.bytes_.size()) >= 0 ||
            errno == ENODATA || errno == ENOTSUP) {
            return info;
        }
        return std::nullopt;
    }

    bool saveTo(const std::string& path) const {
        return setxattr(path.c_str(), kFinderInfoAttribute, bytes_.data(), bytes_.size(), 0) == 0;
    }

    DisplayFlags flags() const {
        return static_cast<DisplayFlags>(bytes_[kFlagsAt] << 8 | bytes_[kFlagsAt + 1]);
    }

    void setFlags(DisplayFlags flags) {
        bytes_[kFlagsAt] = static_cast<uint8_t>(flags >> 8);
        bytes_[kFlagsAt + 1] = static_cast<uint8_t>(flags);
    }

private:
    static constexpr size_t kFlagsAt = 8;

    std::array<uint8_t, 32> bytes_{};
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

bool setAttribute(const std::string& path, const char* name, std::string_view value) {
    return setxattr(path.c_str(), name, value.data(), value.size(), 0) == 0;
}

bool storeFolderIcon(const std::string& folder, std::string_view image) {
    const std::string file = joinPath(folder, kFolderIconName);
    return writeFileAtomically(file, image) && changeDisplayFlags(file, kFlagInvisible, kFlagInvisible);
}

bool storeFileIcon(const std::string& file, std::string_view image, const std::string& imageFile) {
    const bool embedded = setAttribute(file, kIconAttribute, image);
    if (!embedded && !setAttribute(file, kIconFileAttribute, imageFile)) return false;
    removexattr(file.c_str(), embedded ? kIconFileAttribute : kIconAttribute);
    return true;
}

}  // namespace

std::optional<DisplayFlags> displayFlags(const std::string& path) {
    const auto info = FinderInfo::of(path);
    if (!info) return std::nullopt;
    return info->flags();
}

bool changeDisplayFlags(const std::string& path, DisplayFlags values, DisplayFlags mask) {
    auto info = FinderInfo::of(path);
    if (!info) return false;
    const auto flags = static_cast<DisplayFlags>((info->flags() & ~mask) | (values & mask));
    if (flags == info->flags()) return true;
    info->setFlags(flags);
    return info->saveTo(path);
}

bool setCustomIcon(const std::string& path, const std::string& imageFile) {
    const auto image = readRegularFile(imageFile);
    const auto startsImage = [&](std::string_view signature) { return image->starts_with(signature); };
    if (!image || std::ranges::none_of(kImageSignatures, startsImage)) return false;

    const bool stored = isFolder(path) ? storeFolderIcon(path, *image)
                                       : storeFileIcon(path, *image, realPath(imageFile).value_or(imageFile));
    return stored && changeDisplayFlags(path, kFlagCustomIcon, kFlagCustomIcon);
}

bool announceChange(const std::string& path) {
    // File browsers watch for changed attributes, and writing the times back counts as one.
    const auto status = fileStatus(path);
    if (!status) return false;
    const std::array times = {status->st_atim, status->st_mtim};
    return utimensat(AT_FDCWD, path.c_str(), times.data(), 0) == 0;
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
