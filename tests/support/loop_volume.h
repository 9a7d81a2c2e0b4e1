#pragma once

#include <memory>
#include <string>

namespace test {

// A volume on a loop device of its own, mounted on `folder` (made if missing) where only this process and its
// children see it. On ext4 its journal is committed only when someone asks for the disk, so what was written
// without a flush stays off the device. Create it before starting threads, and skip the test if it is false:
// it needs root, loop devices and the file system's mkfs.
class LoopVolume {
public:
    enum class Type {
        Ext4,
        Xfs,  // at least kSmallestXfs bytes; once shut down, even a look at a name fails
    };
    static constexpr size_t kSmallestXfs = 300 << 20;

    LoopVolume(std::string folder, size_t bytes, Type type = Type::Ext4);
    LoopVolume(const LoopVolume&) = delete;
    LoopVolume& operator=(const LoopVolume&) = delete;
    ~LoopVolume();

    explicit operator bool() const { return mounted_; }
    const std::string& path() const { return folder_; }

    // What a power cut at this moment would leave, mounted on `folder` as the next start would mount it: the
    // device is read past every cache of the system, and the copy's journal is replayed.
    std::unique_ptr<LoopVolume> afterPowerCut(std::string folder) const;

    // Remounts it, so that every change fails with EROFS, or succeeds again.
    void makeReadOnly(bool readOnly);

    // Flushes it and shuts it down as a failing device would: from then on every call on it fails with EIO,
    // until `restart` unmounts it and mounts it again. A working directory on it moves to "/".
    void shutDown();
    void restart();

    // Shuts it down as a power cut would: what its journal holds only in memory is lost, and `restart` then
    // mounts what the device kept.
    void losePower();

private:
    LoopVolume(std::string folder, std::string image, Type type);
    bool attachAndMount();
    bool mountImage();
    void shutDownExt4(unsigned flags) const;

    std::string folder_;
    std::string image_;
    std::string device_;
    Type type_;
    bool mounted_ = false;
};

}  // namespace test
