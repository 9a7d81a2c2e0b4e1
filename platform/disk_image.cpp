#include "platform/disk_image.h"

#include <algorithm>
#include <array>
#include <map>
#include <mutex>
#include <tuple>

#include "platform/child_process.h"
#include "platform/file_copy.h"
#include "platform/file_tree.h"

namespace platform {
namespace {

constexpr mode_t kMountPointMode = 0700;

// 7-Zip also unpacks plain archives and bare partition maps, which are no images of a volume.
constexpr auto kFileSystems =
    std::to_array<std::string_view>({"HFS", "APFS", "Iso", "Udf", "FAT", "NTFS", "Ext", "SquashFS"});

// Which image is attached where, both by their real paths.
class Attachments {
public:
    bool add(const std::string& image, const std::string& mountPoint) {
        const std::scoped_lock lock(mutex_);
        return !imageAt(mountPoint) && mountPoints_.emplace(image, mountPoint).second;
    }

    bool removeAt(const std::string& mountPoint) {
        const std::scoped_lock lock(mutex_);
        const auto image = imageAt(mountPoint);
        return image && mountPoints_.erase(*image) > 0;
    }

    std::optional<std::string> mountPointOf(const std::string& image) const {
        const std::scoped_lock lock(mutex_);
        const auto found = mountPoints_.find(image);
        if (found == mountPoints_.end()) return std::nullopt;
        return found->second;
    }

private:
    std::optional<std::string> imageAt(const std::string& mountPoint) const {
        for (const auto& [image, place] : mountPoints_) {
            if (place == mountPoint) return image;
        }
        return std::nullopt;
    }

    mutable std::mutex mutex_;
    std::map<std::string, std::string> mountPoints_;
};

Attachments& attachments() {
    static Attachments instance;
    return instance;
}

// 7-Zip puts the files of an HFS volume into a folder of the volume's name, where a mount shows them
// directly.
bool dropVolumeFolder(const std::string& folder) {
    const auto entries = listFolder(folder);
    if (!entries.isPresent()) {
        errno = entries.whyNotPresent();
        return false;
    }
    if (entries->size() != 1 || !entries->front().isFolder) return true;

    const auto volume = unusedNameIn(folder);
    if (!volume || !renameWithoutReplacing(joinPath(folder, entries->front().name), *volume)) return false;
    const auto files = listFolder(*volume);
    const auto moveUp = [&](const FolderEntry& file) {
        return renameWithoutReplacing(joinPath(*volume, file.name), joinPath(folder, file.name));
    };
    return files.isPresent() && std::ranges::all_of(*files, moveUp) && removeTree(*volume);
}

// 7-Zip makes an absolute link lead into the folder that it unpacks to.
bool restoreAbsoluteLinks(const std::string& top, const std::string& folder) {
    const auto entries = listFolder(folder);
    return entries.isPresent() && std::ranges::all_of(*entries, [&](const FolderEntry& entry) {
               const std::string path = joinPath(folder, entry.name);
               if (entry.isFolder) return restoreAbsoluteLinks(top, path);
               const auto text = linkText(path);
               return !text || !text->starts_with(top + '/') ||
                      replaceWithLink(path, text->substr(top.size()));
           });
}

// 7-Zip reports each layer that it opens, such as a partition map, and the innermost last.
std::string_view innermostFormat(std::string_view report) {
    constexpr std::string_view kKey = "\nType = ";
    const size_t at = report.rfind(kKey);
    if (at == report.npos) return {};
    report.remove_prefix(at + kKey.size());
    return report.substr(0, report.find('\n'));
}

bool unpack(const std::string& image, const std::string& folder) {
    auto tool = findProgram("7zz");
    if (!tool) tool = findProgram("7z");
    if (!tool) return false;

    // No question, no password prompt, no wildcard in the name and no file for each fork. Links may lead
    // upwards, but not out of the image.
    const ChildResult result =
        run({.program = *tool,
             .arguments = {"x", "-y", "-p", "-spd", "-sns-", "-snld6", "-o" + folder, "--", image},
             .streams = Streams::CaptureOutput});
    const std::string_view format = innermostFormat(result.output);
    if (!result.succeeded() || std::ranges::count(kFileSystems, format) == 0) return false;
    return (format != "HFS" || dropVolumeFolder(folder)) && restoreAbsoluteLinks(folder, folder);
}

}  // namespace

bool attachDiskImage(const std::string& image, const std::string& mountPoint) {
    const auto file = realPath(image);
    if (!file.isPresent()) return false;
    const auto status = fileStatus(*file);
    if (!status.isPresent() || !S_ISREG(status->st_mode) || attachments().mountPointOf(*file)) return false;
    if (!createFolders(mountPoint, kMountPointMode, Permissions::Default)) return false;

    const auto folder = realPath(mountPoint);
    if (!folder.isPresent()) return false;
    const auto entries = listFolder(*folder);
    if (!entries.isPresent() || !entries->empty() || !attachments().add(*file, *folder)) return false;
    if (unpack(*file, *folder)) return true;
    // The unpacking's failure is the one to report.
    std::ignore = detachDiskImage(*folder);
    return false;
}

std::optional<std::string> mountPointOfDiskImage(const std::string& image) {
    // An image that cannot be resolved is looked up by the name it was attached by.
    return attachments().mountPointOf(realPath(image).presentOnly().value_or(image));
}

bool detachDiskImage(const std::string& mountPoint) {
    const std::string folder = realPath(mountPoint).presentOnly().value_or(mountPoint);
    return attachments().removeAt(folder) && removeTree(folder);
}

}  // namespace platform
