#include <algorithm>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <utility>

#include "api/application/application_log.h"
#include "api/application/application_manager.h"
#include "api/application/uninstaller_registration.h"
#include "engine/core/exceptions.h"
#include "engine/core/utilities.h"
#include "engine/install/stored_command_files.h"
#include "platform/file_tree.h"
#include "platform/folders.h"
#include "platform/io.h"
#include "platform/settings.h"
#include "util/files/file_system_utils.h"
#include "util/files/file_system_volume.h"

namespace NB {
namespace {

// `longestPath` is that of the product's deepest file, relative to the directory.
void checkPath(const std::string& directory, const std::string& longestPath) {
    // Not a FileSystemPath, which would put the segment below the working directory if the path were empty.
    const std::string probe = longestPath.empty() ? directory : directory + "/" + longestPath;
    if (probe.empty()) return;

    kApplicationLog.debug("Validating InstallDir.maxPath '%s'", probe);
    switch (FileSystemUtils::ValidateNativeFullPathString(probe)) {
    case FileSystemUtils::PathCheck::Valid:
        kApplicationLog.debug("Installation directory '%s' has valid characters", directory);
        return;
    case FileSystemUtils::PathCheck::InvalidCharacters:
        throw failure(kApplicationLog, NBTAV_ERROR_PATH_INVALID_CHARACTERS,
                      "Installation directory '%s' contains invalid characters", directory);
    case FileSystemUtils::PathCheck::TooLong:
        throw failure(kApplicationLog, NBTAV_ERROR_PATH_TOO_LONG, "Installation directory '%s' is too long.",
                      directory);
    case FileSystemUtils::PathCheck::NotFullPath:
        // A folder token stays unexpanded where its machine folder could not be found or made.
        if (directory.starts_with('[')) {
            throw failure(kApplicationLog, NBTAV_ERROR_PATH_NOT_ABSOLUTE,
                          "Installation directory '%s' is not a full path, as its folder could not be found or "
                          "made below the machine root '%s', which may be missing or not writable by this user: "
                          "set NBTAV_ROOT to a folder of this user's, or run as root",
                          directory, platform::settings::machineRoot());
        }
        throw failure(kApplicationLog, NBTAV_ERROR_PATH_NOT_ABSOLUTE,
                      "Installation directory '%s' is not a full path", directory);
    }
}

std::optional<bool> isVolumeRoot(const FileSystemPath& directory) {
    try {
        bool isRoot = false;
        if (FileSystemUtils::IsVolumeRoot(directory, isRoot)) return isRoot;
    } catch (const std::runtime_error&) {
        // The path has no volume.
    }
    return std::nullopt;
}

void checkNotVolumeRoot(const FileSystemPath& directory) {
    const std::optional<bool> isRoot = isVolumeRoot(directory);
    if (!isRoot) {
        throw failure(kApplicationLog, NBTAV_ERROR_UNEXPECTED,
                      "Failed to get the root of the installation dir");
    }
    if (*isRoot) {
        throw failure(kApplicationLog, NBTAV_ERROR_INSTALL_DIR_IS_ROOT,
                      "Installation in root directory '%s' is not allowed", directory.AsNative());
    }
}

// A volume that does not answer gets the benefit of the doubt.
void checkVolumeKind(const FileSystemVolume& volume, const std::string& directory) {
    if (bool local = true; volume.IsLocal(local) && !local) {
        throw failure(kApplicationLog, NBTAV_ERROR_NETWORK_VOLUME, "Can't install to a network location");
    }
    if (!platform::settings::refuseCaseSensitiveVolumes()) return;
    if (bool caseSensitive = false; volume.IsCaseSensitive(caseSensitive) && caseSensitive) {
        throw failure(kApplicationLog, NBTAV_ERROR_CASE_SENSITIVE_VOLUME,
                      "Can't install to a case sensitive drive, as '%s' is", directory);
    }
}

// Archives and contents, and a tenth more. Absurd sizes must not wrap round to a sum that fits.
unsigned long long requiredBytes(const std::vector<NBTAVPackage*>& packages) {
    unsigned long long total = 0;
    const auto add = [&](unsigned long long bytes) { total += std::min(bytes, ULLONG_MAX - total); };
    for (const NBTAVPackage* package : packages) {
        add(package->downloadSize());
        add(package->extractSize());
    }
    add(total / 10);
    return total;
}

// The folder that making `path` would make first, or nothing when the path is there.
std::string outermostMissingFolder(const std::string& path) {
    std::string missing;
    for (std::filesystem::path folder = platform::withoutTrailingSlashes(path); folder.has_relative_path();
         folder = folder.parent_path()) {
        std::error_code error;
        if (std::filesystem::symlink_status(folder, error).type() != std::filesystem::file_type::not_found) {
            break;
        }
        missing = folder.string();
    }
    return missing;
}

}  // namespace

void ApplicationManager::deleteAbandonedWorkFolders() const {
    DeleteWorkFoldersIn(platform::temporaryFolder());
    if (installDirectory().starts_with('/')) DeleteExtractFoldersFor(installDirectory());
    for (const std::string& folder : {UninstallerFolder(), storedCommandFolder(StoredFileKind::Uninstall),
                                      storedCommandFolder(StoredFileKind::Repair)}) {
        if (!folder.empty()) DeleteStaleTemporaryFilesIn(folder, began_);
    }
}

void ApplicationManager::runSystemChecks() const {
    checkPath(installDirectory(), properties_.getExpandedProperty("InstallDir.maxPath"));
    const FileSystemPath directory(installDirectory());
    checkNotVolumeRoot(directory);
    const FileSystemVolume volume(directory);
    checkVolumeKind(volume, installDirectory());

    const unsigned long long required = requiredBytes(packagesToProcess_);
    unsigned long long available = 0;
    volume.FreeSpaceInBytes(available);
    if (required <= available) return;
    throw failure(
        kApplicationLog,
        workflowType_ == NBWorkflowType::Install ? NBTAV_ERROR_NO_SPACE : NBTAV_ERROR_NO_SPACE_FOR_UPDATE,
        "Total size required for installation is '%llu' bytes, but only '%llu' bytes are free for the "
        "installation directory '%s'",
        required, available, installDirectory());
}

void ApplicationManager::createInstallDirectory() const {
    if (FileSystemUtils::CreateDirectoryPath(FileSystemPath(installDirectory()))) return;
    const int error = errno;
    throw failure(kApplicationLog, NBTAV_ERROR_UNEXPECTED,
                  "Failed to create the installation directory '%s': %s", installDirectory(),
                  platform::errorText(error));
}

void ApplicationManager::enterInstallDirectory() {
    {
        const std::lock_guard lock(installDirectoryMutex_);
        madeFolder_ = outermostMissingFolder(installDirectory());
    }
    createInstallDirectory();
    // Programs are started by their full paths; the working folder is only where they begin.
    if (!FileSystemUtils::SetWorkingDirectory(FileSystemPath(installDirectory()))) {
        kApplicationLog.warn("Failed to enter the installation directory '%s': %s", installDirectory(),
                             platform::errorText(errno));
    }
}

void ApplicationManager::removeUnusedInstallDirectory() const {
    const std::lock_guard lock(installDirectoryMutex_);
    const std::filesystem::path outermost = std::exchange(madeFolder_, {});
    if (outermost.empty() || isRecorded_) return;

    std::filesystem::path folder = platform::withoutTrailingSlashes(installDirectory());
    bool removed = false;
    while (FileSystemUtils::DeleteDirectory(FileSystemPath(folder.string()))) {
        kApplicationLog.debug("Removed the unused folder '%s'", folder.string());
        removed = true;
        const bool wasOutermost = folder == outermost;
        folder = folder.parent_path();
        if (wasOutermost) break;
    }
    // The process stood in the install directory.
    if (removed && !FileSystemUtils::SetWorkingDirectory(FileSystemPath(folder.string()))) {
        kApplicationLog.warn("Failed to enter the folder '%s': %s", folder.string(),
                             platform::errorText(errno));
    }
}

}  // namespace NB
