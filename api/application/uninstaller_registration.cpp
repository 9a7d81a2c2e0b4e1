#include "api/application/uninstaller_registration.h"

#include <algorithm>
#include <optional>
#include <tuple>

#include "api/application/application_log.h"
#include "engine/core/disk_answers.h"
#include "engine/core/exceptions.h"
#include "engine/core/status_mapping.h"
#include "engine/core/utilities.h"
#include "platform/answer.h"
#include "platform/durability.h"
#include "platform/file_tree.h"
#include "platform/folder_listing.h"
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

// The folders cannot be missing, since they are made where they are: one that cannot be had is the
// machine's fault, never a product without a registration.
Registration registrationOf(const std::string& name) {
    const std::string folder = UninstallerFolder();
    FileSystemPath utilities;
    if (folder.empty() || !FolderResolver::ExpandPathKey("Utilities", utilities)) {
        const int error = errno;
        throw failure(kApplicationLog, unansweredStatus(error),
                      "There is no folder for the uninstaller of '%s': %s", name, platform::errorText(error));
    }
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

// Ends the workflow as a failed change of a product's file would, with the machine's fault where there is
// one. Without `error`, call it before anything else can change errno.
[[noreturn]] void failedTo(const char* change, const std::string& path, int error = errno) {
    throw failure(kApplicationLog, machineFaultStatus(error).value_or(NBTAV_ERROR_UNEXPECTED),
                  "Failed to %s '%s': %s", change, path, platform::errorText(error));
}

void createAlias(const std::string& folder, std::string name, const std::string& target) {
    if (folder.empty() || name.empty() || name == "." || name == "..") return;
    std::ranges::replace(name, '/', '_');

    const FileSystemPath alias(folder + "/" + name);
    bool isAlias = false;
    if (FileSystemUtilsMac::IsMacAlias(alias, isAlias) && !isAlias) return;
    // An alias is only a way to find the uninstaller, but a machine that fails to write one fails the
    // workflow as it would for any other file.
    if (!FileSystemUtilsMac::CreateMacAlias(alias, FileSystemPath(target)) && failingMachineStatus(errno)) {
        failedTo("create the alias to the uninstaller", alias.AsNative());
    }
}

void RemoveAliasesToTarget(const std::string& folder, const std::string& target) {
    const auto entries = platform::listFolder(folder);
    if (!entries.isKnown()) failedTo("list the aliases to the uninstaller in", folder, entries.fault());
    if (entries.isAbsent()) return;
    for (const platform::FolderEntry& entry : *entries) {
        const std::string path = platform::joinPath(folder, entry.name);
        const auto type = platform::itemTypeAt(path);
        if (!type.isKnown()) failedTo("examine the alias to the uninstaller", path, type.fault());
        if (!type.isPresent() || *type != platform::ItemType::Link) continue;
        // An alias whose target is gone leads nowhere.
        const auto leadsTo = platform::realPath(path);
        if (!leadsTo.isKnown()) failedTo("examine the alias to the uninstaller", path, leadsTo.fault());
        if (!leadsTo.isPresent() || FileSystemPath(*leadsTo) != FileSystemPath(target)) continue;
        if (!FileSystemUtils::DeleteFile(FileSystemPath(path)) && !platform::Presence::isAbsence(errno)) {
            failedTo("remove the alias to the uninstaller", path);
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

// The registration's changes reach the disk of each of its folders before the records that go with them,
// and what an earlier, interrupted run left staged there goes.
void requireOnDisk(const Registration& paths, const ApplicationManager& manager,
                   const std::string& productFolder, const char* change) {
    platform::ChangedVolumes changed;
    for (const std::string& folder : {paths.folder, paths.installersFolder, productFolder}) {
        DeleteStaleTemporaryFilesIn(folder, manager.began());
        changed.noteChangesIn(folder);
    }
    std::string failed;
    if (!changed.flush(&failed)) failedTo(change, failed);
}

}  // namespace

std::string UninstallerFolder() {
    FileSystemPath common;
    return FolderResolver::ExpandPathKey("KelvoCommon", common) ? common.AsNative() + "/Uninstall" : "";
}

void UpdateARPEntry(const std::string& name, const ApplicationManager& manager) {
    const Registration paths = registrationOf(name);

    if (!FileUtils::CreateDirectoryAtPath(paths.folder)) {
        failedTo("create the uninstaller folder", paths.folder);
    }
    if (!isThere(FileUtils::PathExists(paths.uninstaller), kApplicationLog, paths.uninstaller)) {
        // A library may ship without one, and that is no failure of the install.
        const std::string shipped = shippedUninstaller();
        if (!isThere(FileUtils::PathExists(shipped), kApplicationLog, shipped)) {
            kApplicationLog.info(
                "No uninstaller lies beside the library at '%s', so only its arguments are "
                "registered",
                shipped);
        } else if (!FileUtils::CopyFileFromSourceToDestination(shipped, paths.uninstaller,
                                                               /*overwrite=*/false)) {
            failedTo("copy the uninstaller to", paths.uninstaller);
        }
    }
    if (!FileUtils::CreateFileWithContentAtPath(paths.argumentFile, argumentsOf(manager))) {
        failedTo("write the uninstaller's arguments to", paths.argumentFile);
    }

    // Where the folder cannot be made, the aliases in it fail and say so.
    std::ignore = FileUtils::CreateDirectoryAtPath(paths.installersFolder);
    const std::string displayName = manager.getApplicationJsonLocalValue("AddRemoveInfo.DisplayName");
    const std::string productFolder = productFolderOf(manager);
    createAlias(paths.installersFolder, displayName, paths.uninstaller);
    createAlias(productFolder, displayName, paths.uninstaller);
    requireOnDisk(paths, manager, productFolder, "flush to disk the uninstaller's registration in");
}

bool HasARPEntry(const std::string& name) {
    const std::string file = registrationOf(name).argumentFile;
    return isThere(FileUtils::PathExists(file), kApplicationLog, file);
}

void RemoveARPEntry(const std::string& name, const ApplicationManager& manager) {
    const Registration paths = registrationOf(name);

    const std::string productFolder = productFolderOf(manager);
    RemoveAliasesToTarget(productFolder, paths.uninstaller);
    if (manager.workflowType() == NBWorkflowType::Uninstall) {
        removeEmptyFolders(FileSystemPath(productFolder), manager.properties().getProperty("INSTALLDIR"));
    }
    RemoveAliasesToTarget(paths.installersFolder, paths.uninstaller);

    if (!FileUtils::DeleteFileAtPath(paths.argumentFile)) {
        failedTo("remove the uninstaller's arguments", paths.argumentFile);
    }
    if (!FileSystemUtils::DeleteDirectoryRecursive(FileSystemPath(paths.uninstaller))) {
        failedTo("remove the uninstaller", paths.uninstaller);
    }
    // Other products may still have theirs there.
    std::ignore = FileSystemUtils::DeleteDirectory(FileSystemPath(paths.folder));
    requireOnDisk(paths, manager, productFolder,
                  "flush to disk the removal of the uninstaller's registration in");
}

}  // namespace NB
