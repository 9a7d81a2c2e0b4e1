#pragma once

#include <string>

namespace test {

// An ext4 volume of its own, in an image file on a loop device, mounted on `folder` (made if missing) where
// only this process and its children see it. Create it before starting threads, and skip the test if it is
// false: it needs root, loop devices and mkfs.ext4.
class LoopVolume {
public:
    LoopVolume(std::string folder, size_t bytes);
    LoopVolume(const LoopVolume&) = delete;
    LoopVolume& operator=(const LoopVolume&) = delete;
    ~LoopVolume();

    explicit operator bool() const { return mounted_; }
    const std::string& path() const { return folder_; }

    // Remounts it, so that every change fails with EROFS, or succeeds again.
    void makeReadOnly(bool readOnly);

    // Flushes it and shuts it down as a failing device would: from then on every call on it fails with EIO,
    // until `restart` unmounts it and mounts it again. A working directory on it moves to "/".
    void shutDown();
    void restart();

private:
    bool mount();

    std::string folder_;
    std::string image_;
    bool mounted_ = false;
};

}  // namespace test
