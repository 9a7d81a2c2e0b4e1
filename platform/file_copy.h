#pragma once

#include <string>
#include <string_view>

// Copying and replacing. A copy carries the extended attributes, the mode, the times and, as far as the
// caller may give it away, the owner. A failure leaves its reason in errno.
namespace platform {

// Copies the regular file that `source` leads to. `target` must not exist, and does not after a failure.
[[nodiscard]] bool copyFile(const std::string& source, const std::string& target);

// Copies a file, a link as a link, or a folder with everything below it. `target` must not exist, and does
// not after a failure.
[[nodiscard]] bool copyItem(const std::string& source, const std::string& target);

// Like `copyItem`, but whatever is at `target` is replaced once the copy is complete, and stays after a
// failure. Copying an item onto itself succeeds and changes nothing.
[[nodiscard]] bool replaceWithCopy(const std::string& source, const std::string& target);

// Copies the content of a folder into `target`, which is created if missing. Folders are merged, other items
// replaced, and the quarantine attribute is left behind.
[[nodiscard]] bool mergeFolder(const std::string& source, const std::string& target);

// Readers see the old content or the new, never a part. A file that is replaced hands on its mode and owner.
// Once it returns true the new file is on the disk under its name.
[[nodiscard]] bool writeFileAtomically(const std::string& path, std::string_view content);

// Makes `path` a link with this text in one step, replacing anything there but a folder that has entries.
// Once it returns true the link is on the disk.
[[nodiscard]] bool replaceWithLink(const std::string& path, const std::string& text);

// A free name beside a target under which its replacement is prepared. Whatever has that name in the end is
// removed: the unfinished replacement, or the item that it replaced.
class Staging {
public:
    explicit Staging(const std::string& target);
    Staging(const Staging&) = delete;
    Staging& operator=(const Staging&) = delete;
    ~Staging();

    // Empty when no name could be found, so that creating anything there fails.
    const std::string& path() const { return path_; }

    // Exchanges the prepared item and the existing target. A second call undoes the first.
    [[nodiscard]] bool exchange();

    // Leaves whatever has the name in place.
    void keep() { path_.clear(); }

private:
    std::string target_;
    std::string path_;
};

}  // namespace platform
