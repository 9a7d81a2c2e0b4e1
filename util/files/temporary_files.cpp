#include <fcntl.h>

#include <cstdlib>
#include <set>
#include <stdexcept>
#include <tuple>

#include "platform/file_tree.h"
#include "platform/folders.h"
#include "platform/names_in_folder.h"
#include "platform/volumes.h"
#include "platform/work_folder.h"
#include "util/files/file_system_utils.h"
#include "util/files/file_system_utils_mac.h"
#include "util/files/file_system_volume.h"
#include "util/files/move_item.h"
#include "util/files/out_parameter.h"

namespace {

constexpr char kWorkFolder[] = ".kelvoTemp";
constexpr char kBackupFolder[] = "backup";

bool isRegularFile(const FileSystemPath& path) {
    bool isRegular = false;
    return FileSystemUtilsMac::IsRegularFile(path, isRegular) && isRegular;
}

bool moveToFreeName(const FileSystemPath& source, const FileSystemPath& destination, unsigned flags = 0) {
    return FileSystemUtils::moveItem(source, destination, flags) == FileSystemUtils::MoveResult::Moved;
}

bool moveInto(const FileSystemPath& folder, const FileSystemPath& path, FileSystemPath& temporary,
              unsigned flags) {
    // `temporary` may be the caller's `path` itself.
    const FileSystemPath source = path;
    return FileSystemUtils::TempFilenameInDirectory(folder, temporary) &&
           moveToFreeName(source, temporary, flags);
}

FileSystemPath volumeTemporaryFolder(const FileSystemPath& path) {
    FileSystemPath root;
    FileSystemVolume(path).RootPath(root);
    const auto volume = platform::volumeOf(root.AsNative());
    return FileSystemPath(volume ? platform::temporaryFolderOn(*volume) : platform::temporaryFolder());
}

void moveBack(const FileSystemPath& source, const FileSystemPath& destination, const char* failure) {
    if (!moveToFreeName(source, destination)) throw std::runtime_error(failure);
}

bool swapByMoves(const FileSystemPath& first, const FileSystemPath& second) {
    FileSystemPath aside;
    if (!FileSystemUtilsMac::MoveFileToSiblingTemp(first, aside)) return false;
    if (!moveToFreeName(second, first)) {
        moveBack(aside, first, "Unable to restore first file in failed SwapFiles operation.");
        return false;
    }
    if (moveToFreeName(aside, second)) return true;
    moveBack(first, second, "Unable to restore both files in failed SwapFiles operation.");
    moveBack(aside, first, "Unable to restore file in failed SwapFiles operation.");
    return false;
}

// Anyone may be able to write at a volume's root: a work folder there that is not ours is left alone.
void removeBackupFolder(const std::string& root) {
    const std::string work = platform::joinPath(root, kWorkFolder);
    const platform::WorkFolder folder = platform::openWorkFolder(work, false);
    if (!folder) return;
    // What stays is removed by the next clean-up of the volume.
    std::ignore = platform::removeTreeAt(folder.fd.get(), kBackupFolder);
    std::ignore = platform::removeFolder(work);
}

}  // namespace

namespace FileSystemUtils {

bool GetTempDirectory(FileSystemPath& folder) {
    folder = FileSystemPath(platform::temporaryFolder());
    return true;
}

bool GetTempDirectory(FileSystemPath& folder, const FileSystemPath& path) {
    const auto volume = platform::volumeOf(path.AsNative());
    if (!volume) return GetTempDirectory(folder);
    const FileSystemPath work = FileSystemPath(volume->root).AppendNativeSegment(kWorkFolder);
    if (!platform::openWorkFolder(work.AsNative(), true)) return GetTempDirectory(folder);
    folder = FileSystemPath(work).AppendNativeSegment(kBackupFolder);
    return CreateDirectoryPath(folder) || GetTempDirectory(folder);
}

bool TempFilenameInDirectory(const FileSystemPath& folder, FileSystemPath& name) {
    const FileSystemPath place = folder.AsNative().empty() ? GetWorkingDirectory() : folder;
    return storeIn(name, platform::unusedNameIn(place.AsNative()));
}

bool CopyFileToTemp(const FileSystemPath& file, FileSystemPath& temporary) {
    return isRegularFile(file) &&
           TempFilenameInDirectory(FileSystemPath(platform::temporaryFolder()), temporary) &&
           CopyFile(file, temporary);
}

bool MoveFileToTemp(const FileSystemPath& path, FileSystemPath& temporary) {
    return FileSystemUtilsMac::MoveFileToTemp(path, temporary);
}

bool MoveDirectoryToTemp(const FileSystemPath& path, FileSystemPath& temporary) {
    return Exists(path).isPresent() && moveInto(volumeTemporaryFolder(path), path, temporary, kMoveFolder);
}

bool SwapFiles(const FileSystemPath& first, const FileSystemPath& second) {
    if (!isRegularFile(first) || !isRegularFile(second)) return false;
    return platform::exchangeAtomically(first.AsNative(), second.AsNative()) || swapByMoves(first, second);
}

void CleanKelvoTempFolders(const FileSystemPath& path) noexcept {
    FileSystemPath installers;
    ExpandInlineFolderTokens("[KelvoCommon]/Installers", installers);
    const auto volume = platform::volumeOf(path.AsNative());
    if (!volume) return;

    for (const std::string& root : std::set{installers.AsNative(), platform::topFolder(), volume->root}) {
        // A key that was not expanded would be taken for a folder in the working directory.
        if (root.starts_with('/')) removeBackupFolder(root);
    }
}

}  // namespace FileSystemUtils

namespace FileSystemUtilsMac {

bool CreateTemporaryDirectory(FileSystemPath& folder) {
    // Closed to others, as mkdtemp makes it.
    constexpr mode_t kPrivateFolder = 0700;
    const auto path = platform::createUniqueFolder(platform::temporaryFolder(), ".tempdir", kPrivateFolder);
    if (!path) return false;
    folder = FileSystemPath(*path);
    return true;
}

bool MoveFileToTemp(const FileSystemPath& path, FileSystemPath& temporary) {
    bool isDirectory = false;
    return FileSystemUtils::IsDirectory(path, isDirectory) && !isDirectory &&
           moveInto(volumeTemporaryFolder(path), path, temporary, 0);
}

bool MoveFileToSiblingTemp(const FileSystemPath& path, FileSystemPath& temporary) {
    return isRegularFile(path) && moveInto(path.Parent(), path, temporary, 0);
}

}  // namespace FileSystemUtilsMac
