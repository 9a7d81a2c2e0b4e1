#include "commands/generators/deletion_queue.h"

#include <algorithm>
#include <optional>
#include <ranges>

#include "commands/generators/list_building.h"
#include "commands/generators/path_text.h"
#include "commands/items.h"
#include "commands/literal_brackets.h"
#include "commands/operations/delete_commands.h"
#include "util/files/file_system_utils.h"

namespace NB {
namespace {

constexpr HostLog kLog("CommandGenerator");

}  // namespace

void DeletionQueue::AddAssetToDelete(const AssetItem& item) {
    std::string path = unescapeBrackets(bag_.expand(item.target));
    if (isTooLong(path)) return;

    // Two requests for one path must meet, although a token's value may end in "/".
    path.erase(std::ranges::unique(path, [](char a, char b) { return a == '/' && b == '/'; }).begin(),
               path.end());

    Request& request =
        requests_.try_emplace(FileSystemPath(path).AsNative(), Request{item.flags}).first->second;
    if (item.flags.has(AssetFlag::UserPreferences)) request.flags.set(AssetFlag::UserPreferences);
}

CommandResult DeletionQueue::addDeleteAssetCommands(CommandList& commands) {
    if (requests_.empty()) return CommandResult::Success;
    queueParents();

    const ProtectedFolders protectedFolders;
    CommandResult result = CommandResult::Success;
    for (const auto& [path, request] : requests_ | std::views::reverse) {
        if (addDeleteAssetCommand(path, request, protectedFolders, commands) == CommandResult::OutOfMemory) {
            result = CommandResult::OutOfMemory;
            kLog.warn(
                "Your system may be running low on memory. Please close all applications, restart the system "
                "and retry. Error: %d",
                result);
        }
    }
    requests_.clear();
    return result;
}

// A parent sorts before its content, so the loop never meets the ones that it adds.
void DeletionQueue::queueParents() {
    for (const auto& [path, request] : requests_) {
        for (std::string parent = platform::parentOf(path); parent != ".";
             parent = platform::parentOf(parent)) {
            const auto [queued, isNew] = requests_.try_emplace(parent, Request{AssetFlag::Directory});
            queued->second.hasQueuedContent = true;
            if (!isNew) break;
        }
    }
}

CommandResult DeletionQueue::addDeleteAssetCommand(const std::string& path, const Request& request,
                                                   const ProtectedFolders& protectedFolders,
                                                   CommandList& commands) const {
    if (request.flags.has(AssetFlag::UserPreferences) &&
        bag_.getProperty("DeleteUserPreferences") == "false") {
        kLog.debug("Not deleting user preference file : '%s'", path);
        return CommandResult::Success;
    }

    // At uninstall the working directory is the host's, and nothing in it is the package's.
    const bool isLocated = isAbsolute(path) || !isUninstalling(bag_);
    const auto status = isLocated ? platform::knownOrThrow(platform::linkStatus(path), path)
                                  : platform::Answer<platform::FileStatus>::absent();
    if (!status.isPresent()) {
        kLog.trace("Asset at path: %s doesn't exist. %s", path, FileSystemUtils::GetLastErrorString(-1));
        return CommandResult::Success;
    }
    if (protectedFolders.IsPathOSDir(path, *status)) return CommandResult::Success;

    if (S_ISDIR(status->st_mode)) {
        return NBUtils::AppendCommand<DeleteDirectoryCommand>(commands, FileSystemPath(path),
                                                              request.flags.has(AssetFlag::RecursiveDelete));
    }
    // What the package took for a folder and put things into is someone else's link, or file.
    if (request.flags.has(AssetFlag::Directory) && request.hasQueuedContent) return CommandResult::Success;

    return NBUtils::AppendCommand<DeleteFileCommand>(commands, FileSystemPath(path));
}

}  // namespace NB
