#include "api/application/uninstaller_registration.h"

#include <algorithm>
#include <optional>

#include "api/application/application_log.h"
#include "engine/core/disk_answers.h"
#include "platform/durability.h"
#include "platform/io.h"
#include "util/files/file_system_utils.h"
#include "util/files/file_system_utils_mac.h"
#include "util/files/file_utils.h"
#include "util/files/folder_resolver.h"

namespace NB {
namespace {

namespace FileUtils = IXELUtils::FileUtils;

struct Registration {
    std::string folder;
    std::string uninstaller;
    std::string argumentFile;
    std::string installersFolder;
};

std::optional<Registration> registrationOf(const std::string& name) {
    FileSystemPath common;
    FileSystemPath utilities;
    if (!FolderResolver::ExpandPathKey("KelvoCommon", common) ||
        !FolderResolver::ExpandPathKey("Utilities", utilities)) {
        kApplicationLog.warn("There is no folder for the uninstaller of '%s'", name);
        return std::nullopt;
    }
    const std::string folder = common.AsNative() + "/Uninstall";
    return Registration{
        .folder = folder,
        .uninstaller = folder + "/" + name + ".app",
        .argumentFile = folder + "/" + name + ".oslarg",
        .installersFolder = utilities.AsNative() + "/Kelvo Installers",
    };
}

std::string shippedUninstaller() {
    const FileSystemPath library = FileSystemUtils::GetSetupPath();
    std::string folder;
    if (library.AsNative().empty()) {
        FileUtils::GetDirectoryPath(FileUtils::PathType::HostApplicationFolder, folder);
    } else {
        folder = library.Parent().AsNative();
    }
    FileUtils::AppendPath(folder, "Uninstaller.app");
    return folder;
}

std::string argumentsOf(const ApplicationManager& manager) {
    const std::pair<const char*, std::string> arguments[] = {
        {"--sapCode=", manager.sapCode()},
        {"--productVersion=", manager.version()},
        {"--productPlatform=", manager.getPlatform()},
        {"--productName=", manager.getProductName()},
        {"--mode=", std::to_string(manager.mode())},
    };
    std::string lines;
    for (auto [key, value] : arguments) {
        // A line break would begin another argument.
        std::ranges::replace_if(
            value, [](char c) { return c == '\r' || c == '\n'; }, ' ');
        lines += (lines.empty() ? "" : "\n") + (key + value);
    }
    return lines;
}

// The folder around the product's application bundle, or else its install directory.
std::string productFolderOf(const ApplicationManager& manager) {
    const FileSystemPath program(manager.properties().getExpandedProperty("AppLaunch"));
    const std::string programFolder = program.Parent().AsNative();
    if (programFolder.starts_with('/') && programFolder.ends_with(".app/Contents/MacOS")) {
        return FileSystemPath(programFolder).Parent().Parent().Parent().AsNative();
    }
    return manager.properties().getProperty("INSTALLDIR");
}

void createAlias(const std::string& folder, std::string name, const std::string& target) {
    if (folder.empty() || name.empty() || name == "." || name == "..") return;
    std::ranges::replace(name, '/', '_');

    const FileSystemPath alias(folder + "/" + name);
    bool isAlias = false;
    if (FileSystemUtilsMac::IsMacAlias(alias, isAlias) && !isAlias) return;
    if (!FileSystemUtilsMac::CreateMacAlias(alias, FileSystemPath(target))) {
        kApplicationLog.warn("Failed to make the alias '%s': %s", alias.AsNative(),
                             platform::errorText(errno));
    }
}

void RemoveAliasesToTarget(const std::string& folder, const std::string& target) {
    std::vector<FileSystemPath> entries;
    // A folder that cannot be listed has no alias to remove that could be told.
    std::ignore = FileSystemUtils::ChildrenForDirectory(FileSystemPath(folder), entries);
    for (const FileSystemPath& entry : entries) {
        FileSystemPath leadsTo;
        if (FileSystemUtilsMac::GetMacAliasTarget(entry, leadsTo) && leadsTo == FileSystemPath(target)) {
            FileSystemUtils::DeleteFile(entry);
        }
    }
}

// The alias has kept its folder from going with the packages, and so every folder up to the install
// directory.
void removeEmptyFolders(FileSystemPath folder, const std::string& installDirectory) {
    while (FileSystemUtils::DeleteDirectory(folder) &&
           !FileUtils::GetRelativePath(installDirectory, folder.AsNative()).empty()) {
        folder = folder.Parent();
    }
}

}  // namespace

void UpdateARPEntry(const std::string& name, const ApplicationManager& manager) {
    const std::optional<Registration> paths = registrationOf(name);
    if (!paths) return;

    FileUtils::CreateDirectoryAtPath(paths->folder);
    if (!isThere(FileUtils::PathExists(paths->uninstaller), kApplicationLog, paths->uninstaller)) {
        // A library may ship without one, and that is no failure of the install.
        const std::string shipped = shippedUninstaller();
        if (isThere(FileUtils::PathExists(shipped), kApplicationLog, shipped)) {
            if (!FileUtils::CopyFileFromSourceToDestination(shipped, paths->uninstaller,
                                                            /*overwrite=*/false)) {
                kApplicationLog.warn("Failed to copy the uninstaller to '%s': %s", paths->uninstaller,
                                     platform::errorText(errno));
            }
        } else {
            kApplicationLog.info(
                "No uninstaller lies beside the library at '%s', so only its arguments are "
                "registered",
                shipped);
        }
    }
    if (!FileUtils::CreateFileWithContentAtPath(paths->argumentFile, argumentsOf(manager))) {
        kApplicationLog.warn("Failed to write the uninstaller's arguments to '%s'", paths->argumentFile);
    } else if (!platform::flushVolumesOf({paths->argumentFile})) {
        // A power cut may then take the file; an install request for the recorded product restores it.
        kApplicationLog.warn("Failed to flush the uninstaller's arguments in '%s' to disk: %s",
                             paths->argumentFile, platform::errorText(errno));
    }

    FileUtils::CreateDirectoryAtPath(paths->installersFolder);
    const std::string displayName = manager.getApplicationJsonLocalValue("AddRemoveInfo.DisplayName");
    createAlias(paths->installersFolder, displayName, paths->uninstaller);
    createAlias(productFolderOf(manager), displayName, paths->uninstaller);
}

bool HasARPEntry(const std::string& name) {
    const std::optional<Registration> paths = registrationOf(name);
    return paths && isThere(FileUtils::PathExists(paths->argumentFile), kApplicationLog, paths->argumentFile);
}

void RemoveARPEntry(const std::string& name, const ApplicationManager& manager) {
    const std::optional<Registration> paths = registrationOf(name);
    if (!paths) return;

    const std::string productFolder = productFolderOf(manager);
    RemoveAliasesToTarget(productFolder, paths->uninstaller);
    if (manager.workflowType() == NBWorkflowType::Uninstall) {
        removeEmptyFolders(FileSystemPath(productFolder), manager.properties().getProperty("INSTALLDIR"));
    }
    RemoveAliasesToTarget(paths->installersFolder, paths->uninstaller);

    FileUtils::DeleteFileAtPath(paths->argumentFile);
    FileSystemUtils::DeleteDirectoryRecursive(FileSystemPath(paths->uninstaller));
    FileSystemUtils::DeleteDirectory(FileSystemPath(paths->folder));
}

}  // namespace NB
