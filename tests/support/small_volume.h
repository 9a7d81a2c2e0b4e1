#pragma once

#include <string>

namespace test {

// A volume of its own with little room, mounted on `folder` (made if missing) where only this process and its
// children see it. Create it before starting threads, and skip the test if it is false: mounting needs root.
class SmallVolume {
public:
    SmallVolume(std::string folder, size_t bytes);
    SmallVolume(const SmallVolume&) = delete;
    SmallVolume& operator=(const SmallVolume&) = delete;
    ~SmallVolume();

    explicit operator bool() const { return mounted_; }
    const std::string& path() const { return folder_; }

    void resize(size_t bytes);

    // From now on every change fails with EROFS.
    void makeReadOnly();

private:
    std::string folder_;
    bool mounted_;
};

}  // namespace test
