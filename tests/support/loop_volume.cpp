/*
 * Makes a file system inside an image file, attaches the image to a loop device and mounts it over
 * the folder that holds it. Construction formats, attaches and mounts in that order, and records
 * success in mounted_ instead of throwing. The later operations act on the mounted volume: they
 * remount it, stop it, restart it from the same image, or copy its device into a second volume.
 * Making and mounting it needs root.
 */
#include "tests/support/loop_volume.h"

#include <fcntl.h>
#include <linux/loop.h>
#include <linux/types.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <system_error>
#include <tuple>
#include <utility>

#include "tests/support/processes.h"

namespace test {
namespace {

constexpr int kLoopMajor = 7;
// Direct reads need an aligned buffer and length: 1 MiB is 256 times the 4096 of the alignment.
constexpr size_t kDirectBlock = 1 << 20;
constexpr size_t kDirectAlignment = 4096;

// From the kernel's ext4 header, which the system's headers do not carry.
constexpr unsigned long kShutDown = _IOR('X', 125, __u32);
constexpr __u32 kFlushFirst = 0;
constexpr __u32 kFlushNothing = 2;

// Reads errno, so call it straight after the call that failed.
[[noreturn]] void fail(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// The image lies below the mount point, hidden by the volume while it is mounted.
std::string imageIn(const std::string& folder) {
    return folder + "/.loop-volume";
}

// Owns one descriptor and closes it at the end; -1 means none, so a failed open can be held too.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        // The descriptor held before goes to other, whose destructor closes it.
        std::swap(fd_, other.fd_);
        return *this;
    }
    ~Fd() {
        if (fd_ >= 0) close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_ = -1;
};

// The device that now reads `image`, open, or nothing. It detaches itself once nothing has it open or
// mounted.
std::pair<std::string, Fd> attach(const std::string& image) {
    const Fd control(open("/dev/loop-control", O_RDWR | O_CLOEXEC));
    const Fd file(open(image.c_str(), O_RDWR | O_CLOEXEC));
    if (control.get() < 0 || file.get() < 0) return {};

    // Other processes take free devices too.
    for (int attempt = 0; attempt < 100; ++attempt) {
        // This names a free device without reserving it. If another process binds it first,
        // LOOP_SET_FD fails with EBUSY and the loop asks again.
        const int number = ioctl(control.get(), LOOP_CTL_GET_FREE);
        if (number < 0) return {};
        const std::string device = "/dev/loop" + std::to_string(number);
        // The result is ignored because the node often exists already; the open below decides.
        mknod(device.c_str(), S_IFBLK | 0600, makedev(kLoopMajor, number));
        Fd loop(open(device.c_str(), O_RDWR | O_CLOEXEC));
        if (loop.get() < 0) return {};
        if (ioctl(loop.get(), LOOP_SET_FD, file.get()) != 0) {
            if (errno == EBUSY) continue;
            return {};
        }
        loop_info64 info{};
        info.lo_flags = LO_FLAGS_AUTOCLEAR;
        if (ioctl(loop.get(), LOOP_SET_STATUS64, &info) != 0) {
            // Autoclear was not set, so closing the descriptor would leave the device bound to the
            // image.
            ioctl(loop.get(), LOOP_CLR_FD, 0);
            return {};
        }
        // The caller must keep the descriptor until the mount is done: with autoclear, closing it
        // earlier would detach the device.
        return {device, std::move(loop)};
    }
    return {};
}

// Copies the device block by block until a read returns 0. O_DIRECT reads go around the page
// cache, and O_EXCL makes the copy fail if the image already exists. A short write counts as
// failure.
bool copyPastTheCaches(const std::string& device, const std::string& image) {
    const Fd from(open(device.c_str(), O_RDONLY | O_DIRECT | O_CLOEXEC));
    const Fd to(open(image.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    void* memory = nullptr;
    if (from.get() < 0 || to.get() < 0 || posix_memalign(&memory, kDirectAlignment, kDirectBlock) != 0) {
        return false;
    }
    const std::unique_ptr<char, decltype(&std::free)> block(static_cast<char*>(memory), &std::free);
    for (;;) {
        const ssize_t size = read(from.get(), block.get(), kDirectBlock);
        if (size <= 0) return size == 0;
        if (write(to.get(), block.get(), size) != size) return false;
    }
}

// What makes and mounts each type. No timer commits ext4's journal: only a flush puts a change on the device.
struct TypeTools {
    const char* name;
    const char* makeCommand;
    const char* mountOptions;
};

TypeTools toolsOf(LoopVolume::Type type) {
    switch (type) {
    case LoopVolume::Type::Ext4:
        // Without lazy initialisation mkfs writes the inode tables and journal itself, leaving no
        // background work for after the mount. The commit interval is in seconds, so 3600 is an
        // hour.
        return {"ext4", "mkfs.ext4 -q -F -E lazy_itable_init=0,lazy_journal_init=0 ", "commit=3600"};
    case LoopVolume::Type::Xfs:
        return {"xfs", "mkfs.xfs -q -f ", ""};
    }
    return {};
}

}  // namespace

LoopVolume::LoopVolume(std::string folder, size_t bytes, Type type)
    : folder_(std::move(folder)), type_(type) {
    std::filesystem::create_directories(folder_);
    image_ = imageIn(folder_);
    const Fd image(open(image_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    // ftruncate gives the image its size without writing data, so it starts out sparse.
    if (geteuid() != 0 || image.get() < 0 || ftruncate(image.get(), static_cast<off_t>(bytes)) != 0) return;
    try {
        shell(std::string(toolsOf(type_).makeCommand) + shellWord(image_) + " 2>&1");
    } catch (const std::exception&) {
        return;
    }
    mounted_ = attachAndMount();
}

// Takes over an image that already holds a file system, so nothing is formatted here.
LoopVolume::LoopVolume(std::string folder, std::string image, Type type)
    : folder_(std::move(folder)), image_(std::move(image)), type_(type) {
    mounted_ = attachAndMount();
}

bool LoopVolume::attachAndMount() {
    // The mount is made in a mount namespace of its own. Marking the whole tree private keeps it
    // from spreading back to the namespace it was copied from.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return false;
    }
    return mountImage();
}

bool LoopVolume::mountImage() {
    // Kept open until the volume holds the device.
    Fd opened;
    // Attached afresh on each call, so device_ can name another device after a restart.
    std::tie(device_, opened) = attach(image_);
    const TypeTools tools = toolsOf(type_);
    return !device_.empty() &&
           mount(device_.c_str(), folder_.c_str(), tools.name, 0, tools.mountOptions) == 0;
}

LoopVolume::~LoopVolume() {
    // The unmount comes first, since the mounted volume hides the image and unlink would look for
    // the path inside it. MNT_DETACH works even while files in the volume are open.
    if (mounted_) umount2(folder_.c_str(), MNT_DETACH);
    unlink(image_.c_str());
}

std::unique_ptr<LoopVolume> LoopVolume::afterPowerCut(std::string folder) const {
    std::filesystem::create_directories(folder);
    std::string image = imageIn(folder);
    // Gives null if this volume is not mounted or the copy fails.
    if (!mounted_ || !copyPastTheCaches(device_, image)) return nullptr;
    return std::unique_ptr<LoopVolume>(new LoopVolume(std::move(folder), std::move(image), type_));
}

void LoopVolume::makeReadOnly(bool readOnly) {
    const unsigned long flags = MS_REMOUNT | (readOnly ? MS_RDONLY : 0);
    // The mount options are passed again, so that the remount keeps the long commit interval.
    if (mount(nullptr, folder_.c_str(), nullptr, flags, toolsOf(type_).mountOptions) != 0) fail(folder_);
}

void LoopVolume::shutDown() {
    if (type_ == Type::Xfs) {
        shell("xfs_io -x -c shutdown " + shellWord(folder_) + " 2>&1");
        return;
    }
    shutDownExt4(kFlushFirst);
}

void LoopVolume::losePower() {
    // Without -f xfs writes nothing more of its log.
    if (type_ == Type::Xfs) {
        shell("xfs_io -x -c shutdown " + shellWord(folder_) + " 2>&1");
        return;
    }
    shutDownExt4(kFlushNothing);
}

void LoopVolume::shutDownExt4(unsigned flags) const {
    // The ioctl acts on the whole file system, so a descriptor of its top folder will do.
    const Fd folder(open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0 || ioctl(folder.get(), kShutDown, &flags) != 0) fail(folder_);
}

void LoopVolume::restart() {
    std::error_code error;
    const std::string current = std::filesystem::current_path(error).string();
    // A working folder inside the volume would keep it busy and fail the unmount. The added
    // slashes compare whole names: /tmp/vol2 does not count as inside /tmp/vol.
    if ((current + "/").starts_with(folder_ + "/")) std::filesystem::current_path("/");
    // No MNT_DETACH here: the old mount must really be gone before the image is mounted again.
    if (umount2(folder_.c_str(), 0) != 0) fail(folder_);
    // On failure mounted_ is already false when this throws, so the destructor skips the unmount.
    mounted_ = mountImage();
    if (!mounted_) fail(folder_);
}

}  // namespace test
