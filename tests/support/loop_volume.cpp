#include "tests/support/loop_volume.h"

#include <fcntl.h>
#include <linux/types.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "tests/support/processes.h"

namespace test {
namespace {

// From the kernel's ext4 header, which the system's headers do not carry.
constexpr unsigned long kShutDown = _IOR('X', 125, __u32);
constexpr __u32 kFlushFirst = 0;

[[noreturn]] void fail(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

}  // namespace

LoopVolume::LoopVolume(std::string folder, size_t bytes)
    : folder_(std::move(folder)), image_(folder_ + ".img") {
    std::filesystem::create_directories(folder_);
    const std::string format = "truncate -s " + std::to_string(bytes) + " " + shellWord(image_) +
                               " && mkfs.ext4 -q -F " + shellWord(image_) + " >/dev/null 2>&1";
    mounted_ = geteuid() == 0 && std::system(format.c_str()) == 0 && unshare(CLONE_NEWNS) == 0 &&
               ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 && mount();
}

LoopVolume::~LoopVolume() {
    if (mounted_) umount2(folder_.c_str(), MNT_DETACH);
    std::error_code ignored;
    std::filesystem::remove(image_, ignored);
}

bool LoopVolume::mount() {
    const std::string command = "mount -o loop " + shellWord(image_) + " " + shellWord(folder_);
    return std::system(command.c_str()) == 0;
}

void LoopVolume::makeReadOnly(bool readOnly) {
    const unsigned long flags = MS_REMOUNT | (readOnly ? MS_RDONLY : 0);
    if (::mount(nullptr, folder_.c_str(), nullptr, flags, nullptr) != 0) fail(folder_);
}

void LoopVolume::shutDown() {
    const int fd = open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) fail(folder_);
    __u32 flags = kFlushFirst;
    const int result = ioctl(fd, kShutDown, &flags);
    close(fd);
    if (result != 0) fail(folder_);
}

void LoopVolume::restart() {
    std::error_code error;
    const std::string current = std::filesystem::current_path(error).string();
    if ((current + "/").starts_with(folder_ + "/")) std::filesystem::current_path("/");
    if (umount2(folder_.c_str(), 0) != 0) fail(folder_);
    mounted_ = mount();
    if (!mounted_) fail(folder_);
}

}  // namespace test
