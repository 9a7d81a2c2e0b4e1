/*
 * Mounts a tmpfs of limited size in a private mount namespace, so that tests can fill a disk or
 * make it read-only. Later changes remount the same volume, which keeps its files.
 */
#include "tests/support/small_volume.h"

#include <sched.h>
#include <sys/mount.h>

#include <filesystem>

namespace test {
namespace {

bool mountTmpfs(const std::string& folder, size_t bytes, unsigned long flags) {
    const std::string options = "mode=0755,size=" + std::to_string(bytes);
    return mount("tmpfs", folder.c_str(), "tmpfs", flags, options.c_str()) == 0;
}

}  // namespace

SmallVolume::SmallVolume(std::string folder, size_t bytes) : folder_(std::move(folder)) {
    std::filesystem::create_directories(folder_);
    // The order matters: the namespace must be separate and its mounts private before the tmpfs is
    // mounted, or the mount could spread to the rest of the system. A failure at any step leaves
    // the object false.
    mounted_ = unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
               mountTmpfs(folder_, bytes, 0);
}

SmallVolume::~SmallVolume() {
    // Detaching works even while files on the volume are still open.
    if (mounted_) umount2(folder_.c_str(), MNT_DETACH);
}

void SmallVolume::resize(size_t bytes) {
    if (!mountTmpfs(folder_, bytes, MS_REMOUNT)) {
        throw std::system_error(errno, std::generic_category(), folder_);
    }
}

void SmallVolume::makeReadOnly() {
    if (mount(nullptr, folder_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
        throw std::system_error(errno, std::generic_category(), folder_);
    }
}

}  // namespace test
