#include "commands/generators/list_building.h"

#include <tuple>

#include "commands/operations/create_directory_command.h"
#include "util/files/file_system_utils.h"
#include "util/files/file_utils.h"

namespace NBUtils {
namespace {

using NB::CommandResult;

constexpr NB::HostLog kLog("NBUtils");
constexpr unsigned short kFolderMode = 0775;

}  // namespace

CommandResult PushCmdOnVector(std::unique_ptr<NB::NBCommand> command, NB::CommandList& commands,
                              bool atFront) {
    if (!command) return CommandResult::OutOfMemory;
    commands.insert(atFront ? commands.begin() : commands.end(), std::move(command));
    return CommandResult::Success;
}

CommandResult MakeDirectoryPath(const FileSystemPath& folder, NB::CommandList& commands,
                                NB::CommandFlags flags, NB::PlannedFolders& planned) {
    const std::string& path = folder.AsNative();
    if (planned.contains(path)) return CommandResult::Success;

    if (platform::knownOrThrow(FileSystemUtils::Exists(folder), path).isPresent()) {
        bool isFolder = false;
        std::ignore = platform::knownOrThrow(IXELUtils::FileUtils::PathExists(path, isFolder), path);
        if (!isFolder) {
            kLog.warn(
                "The path \"%s\" already exists and is not a directory, Please rename or delete and retry",
                path);
        }
        return CommandResult::Success;
    }

    const FileSystemPath parent = folder.Parent();
    if (!flags.has(NB::CommandFlag::NoParents) && parent.AsNative() != path) {
        const CommandResult result = MakeDirectoryPath(parent, commands, flags, planned);
        if (result != CommandResult::Success) return result;
    }
    planned.add(path);
    return AppendCommand<NB::CreateDirectoryCommand>(commands, folder, flags, kFolderMode);
}

}  // namespace NBUtils
