#include "util/files/file_system_volume.h"

#include <stdexcept>

#include "util/files/mac_utils.h"
#include "util/files/out_parameter.h"

namespace {

platform::Volume locate(const std::string& path) {
    if (auto volume = platform::volumeOf(path)) return std::move(*volume);
    throw std::runtime_error("Unable to locate volume for path. Please verify that path " + path +
                             " is a valid path. Please ensure that if any intermediate directories exist, "
                             "they are valid directories and not files/symlinks");
}

}  // namespace

FileSystemVolume::FileSystemVolume(const FileSystemPath& path) : volume_(locate(path.AsNative())) {}

bool FileSystemVolume::RootPath(FileSystemPath& root) const {
    root = FileSystemPath(volume_.root);
    return true;
}

bool FileSystemVolume::RemovableVolumeRootPath(const std::string& name, FileSystemPath& root) const {
    root = FileSystemPath(volume_.root + "Volumes/" + name);
    return true;
}

bool FileSystemVolume::FriendlyNameUTF8(std::string& name) const {
    return storeIn(name, platform::mountOf(volume_), &platform::Mount::name);
}

bool FileSystemVolume::FileSystemTypeName(std::string& type) const {
    return storeIn(type, platform::mountOf(volume_), &platform::Mount::type);
}

bool FileSystemVolume::CapacityInBytes(unsigned long long& bytes) const {
    return storeIn(bytes, platform::volumeStatus(volume_.mountPoint), &platform::VolumeStatus::capacity);
}

bool FileSystemVolume::FreeSpaceInBytes(unsigned long long& bytes) const {
    return storeIn(bytes, platform::volumeStatus(volume_.mountPoint), &platform::VolumeStatus::available);
}

bool FileSystemVolume::IsLocal(bool& local) const {
    return storeIn(local, platform::mountOf(volume_), &platform::Mount::local);
}

bool FileSystemVolume::IsRemovable(bool& removable) const {
    removable = MacUtils::IsPathOnRemovableMedia(volume_.root);
    return true;
}

bool FileSystemVolume::IsWritable(bool& writable) const {
    return storeIn(writable, platform::volumeStatus(volume_.mountPoint), &platform::VolumeStatus::writable);
}

bool FileSystemVolume::IsCaseSensitive(bool& caseSensitive) const {
    return storeIn(caseSensitive, platform::volumeStatus(volume_.mountPoint),
                   &platform::VolumeStatus::caseSensitive);
}

bool FileSystemVolume::operator==(const FileSystemVolume& other) const {
    return FileSystemPath(volume_.root) == FileSystemPath(other.volume_.root);
}
