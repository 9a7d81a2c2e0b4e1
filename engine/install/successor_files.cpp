#include "engine/install/successor_files.h"

#include <tuple>

#include "commands/operations/delete_commands.h"
#include "engine/core/disk_answers.h"
#include "engine/install/command_task.h"
#include "engine/install/stored_command_files.h"
#include "engine/model/product.h"
#include "util/files/file_utils.h"

namespace NB {
namespace {

constexpr HostLog kLog("UninstallHelper");

bool PathExists(const std::string& path) {
    return isThere(IXELUtils::FileUtils::PathExists(path), kLog, path);
}

// An unchanged package's file keeps the old version's name until the package has been recorded anew.
std::string uninstallFileOf(const NBTAVPackage& package) {
    const NBTAVPackage* unchanged = package.linkedPackage;
    if (unchanged && PathExists(unchanged->uninstallTAVX.path)) return unchanged->uninstallTAVX.path;
    return storedCommandFilePath(package, StoredFileKind::Uninstall);
}

// From the stored uninstall files, which also know what an interrupted update has put in place.
const std::set<std::string>& filesInPlace(NBTAVProduct& product) {
    NBTAVProduct::FilesInPlace& known = product.filesInPlace;
    for (const auto& package : product.packages) {
        if (known.packages.contains(package.get())) continue;
        const std::string stored = uninstallFileOf(*package);
        if (!PathExists(stored)) continue;

        // A list that cannot be read spares nothing: its files are taken as the old version's.
        CommandList commands;
        std::ignore = answeringFaults(kLog, [&] {
            return nbCmdEngineGetCommands(
                stored, getPropertyForCmdEngine(*package, CommandSource::StoredFile), commands, nullptr);
        });
        for (const auto& command : commands) {
            if (const auto* deletion = dynamic_cast<const DeleteFileCommand*>(command.get())) {
                known.paths.insert(deletion->path().AsNative());
            }
        }
        known.packages.insert(package.get());
    }
    return known.paths;
}

bool deletesAnyOf(const NBCommand& command, const std::set<std::string>& files) {
    if (const auto* deletion = dynamic_cast<const DeleteFileCommand*>(&command)) {
        return files.contains(deletion->path().AsNative());
    }
    const auto* deletion = dynamic_cast<const DeleteDirectoryCommand*>(&command);
    if (!deletion) return false;

    const std::string prefix = deletion->path().AsNative() + "/";
    const auto first = files.lower_bound(prefix);
    return first != files.end() && first->starts_with(prefix);
}

}  // namespace

void spareSuccessorFiles(const NBTAVPackage& replaced, CommandList& removal) {
    if (!replaced.linkedPackage) return;
    const std::set<std::string>& files = filesInPlace(replaced.linkedPackage->parent());
    removal.remove_if([&](const auto& command) { return deletesAnyOf(*command, files); });
}

}  // namespace NB
