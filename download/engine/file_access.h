#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "download/engine/download_error.h"
#include "platform/answer.h"
#include "platform/handles.h"

// The engine's way to the disk. `code` receives the extended code of a failure: one of `file_error`, or an
// errno value. Paths are reached through the platform's walk, a link at a file's own name is never followed,
// and a file is read and written only through the descriptor that made or first opened it.
namespace dav {

// One open file. Reads and writes may come from several threads at once.
class FileHandler {
public:
    // The file must exist, as a regular file with no other name: a hard link may lead to anyone's file.
    bool open(const std::string& path, int& code);

    // Makes a new file at `path` and takes the room for `length` through setFileLength.
    bool create(const std::string& path, uint64_t length, int& code);

    // Truncates or extends the open file to `length` and reserves the room for it on its descriptor, so that
    // no write runs out of space later. A file that cannot get it is closed and deleted.
    bool setFileLength(uint64_t length, int& code);

    // Of the file that is open, whatever has taken its name since.
    std::optional<uint64_t> length() const;

    // Whether `path` still names the open file.
    bool isAt(const std::string& path) const;

    // Some file systems report a failed write only here.
    bool close(int& code);

    bool isOpen() const { return static_cast<bool>(file_); }
    const std::string& path() const { return path_; }

    bool write(uint64_t offset, std::string_view bytes, int& code) const;
    bool truncate(uint64_t length, int& code) const;

    // False unless the buffer could be filled.
    bool read(uint64_t offset, std::span<char> buffer) const;

    // What there is from `offset` on, cut after `limit` bytes.
    std::optional<std::string> readUpTo(uint64_t offset, size_t limit) const;

private:
    bool isUsable() const;

    platform::UniqueFd file_;
    std::string path_;
};

// A missing file counts as deleted.
bool deleteFile(const std::string& path, int& code);

// Never replaces anything.
bool renameFile(const std::string& newPath, const std::string& oldPath, int& code);

// In one step, once the file's content has reached the disk, so that `newPath` holds either file.
bool replaceFile(const std::string& newPath, const std::string& oldPath, int& code);

// The code for a failure to make, move, remove or examine a name.
int pathErrorCode(int error);

// The errno behind the code of this thread's last failure here, for its message.
int lastFileSystemError();

// Of the item itself, and of what it leads to.
platform::Presence fileExists(const std::string& path);
platform::Presence directoryExists(const std::string& path);

// With its missing parents.
bool createDirectory(const std::string& path, int& code);

// Whether both the user's quota and the free space of the volume that holds `path` exceed `neededBytes`.
bool hasEnoughDiskSpace(const std::string& path, uint64_t neededBytes);

// Nothing unless the text is all digits and fits; an empty text is 0.
std::optional<uint64_t> parseUnsignedDecimal(std::string_view text);

}  // namespace dav
