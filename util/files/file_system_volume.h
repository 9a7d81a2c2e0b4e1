#pragma once

#include <string>

#include "platform/volumes.h"
#include "util/files/file_system_path.h"

// The mounted file system that holds a path. Each query asks the system afresh, and answers false with its
// output unchanged when that fails.
class FileSystemVolume {
public:
    // The path need not exist. Throws std::runtime_error if it is relative or cannot be examined.
    explicit FileSystemVolume(const FileSystemPath& path);

    // The mount point, or the machine root where that stands in for it. Always true.
    bool RootPath(FileSystemPath& root) const;

    // The root's text followed directly by "Volumes/" and the name. Always true.
    bool RemovableVolumeRootPath(const std::string& name, FileSystemPath& root) const;

    bool FriendlyNameUTF8(std::string& name) const;
    bool FileSystemTypeName(std::string& type) const;
    bool CapacityInBytes(unsigned long long& bytes) const;

    // What a user without privileges may still fill.
    bool FreeSpaceInBytes(unsigned long long& bytes) const;

    bool IsLocal(bool& local) const;
    bool IsRemovable(bool& removable) const;
    bool IsWritable(bool& writable) const;
    bool IsCaseSensitive(bool& caseSensitive) const;

    bool operator==(const FileSystemVolume& other) const;

private:
    platform::Volume volume_;
};
