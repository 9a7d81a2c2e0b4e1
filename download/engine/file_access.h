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
// errno value. A link at a file's own name is never followed.
namespace dav {

// One open file. Reads and writes may come from several threads at once.
class FileHandler {
public:
    // The file must exist.
    bool open(const std::string& path, int& code);

    // Some file systems report a failed write only here.
    bool close(int& code);

    bool isOpen() const { return static_cast<bool>(file_); }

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

// Creates an empty file where nothing is.
bool createFile(const std::string& path, int& code);

// Also takes the room for that length. A file that cannot get it is deleted.
bool setFileLength(const std::string& path, uint64_t length, int& code);

// A missing file counts as deleted.
bool deleteFile(const std::string& path, int& code);

// Never replaces anything.
bool renameFile(const std::string& newPath, const std::string& oldPath, int& code);

// In one step, once the file's content has reached the disk, so that `newPath` holds either file.
bool replaceFile(const std::string& newPath, const std::string& oldPath, int& code);

// The code for a failure to make, move, remove or examine a name.
int pathErrorCode(int error);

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
