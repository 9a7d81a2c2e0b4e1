#include "commands/generators/deletion_queue.h"

#include <algorithm>
#include <ranges>
#include <vector>

#include "commands/generators/list_building.h"
#include "commands/generators/path_text.h"
#include "commands/items.h"
#include "commands/literal_brackets.h"
#include "commands/operations/delete_commands.h"
#include "platform/file_tree.h"
#include "platform/io.h"

namespace NB {
namespace {

constexpr HostLog kLog("CommandGenerator");

using platform::Answer;
using platform::ItemType;

// Whether the listing of the folder that holds `path` holds its last name: not for "/", nor for names that
// only a lookup of the whole path resolves.
bool isListable(const std::string& path) {
    const std::string name = platform::nameOf(path);
    return !name.empty() && name != "." && name != ".." && name != "/";
}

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

    if (!lookUpRequests()) {
        requests_.clear();
        throw platform::UnansweredQuestion(fault_, faultyPath_);
    }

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

// A folder that holds several of the requested paths is listed once for all of them; a single one is looked
// at by itself, which costs less than the listing of a folder that may be large, such as a home. At uninstall
// the working directory is the host's, and nothing in it is the package's, so relative paths are taken as
// absent.
bool DeletionQueue::lookUpRequests() {
    std::map<std::string, std::vector<std::pair<const std::string, Request>*>> byFolder;
    for (auto& entry : requests_) {
        const std::string& path = entry.first;
        if (!isAbsolute(path) && isUninstalling(bag_)) continue;
        if (isListable(path)) {
            byFolder[platform::parentOf(path)].push_back(&entry);
        } else if (!lookAt(entry)) {
            return false;
        }
    }
    for (const auto& [folder, entries] : byFolder) {
        if (entries.size() == 1) {
            if (!lookAt(*entries.front())) return false;
            continue;
        }
        const Answer<platform::FolderListing> listing = platform::FolderListing::of(folder);
        if (!listing.isKnown()) return failedAt(folder, listing.fault());
        if (listing.isAbsent()) continue;
        for (auto* const entry : entries) {
            auto& [path, request] = *entry;
            request.found = listing->typeOf(platform::nameOf(path));
            if (!request.found.isKnown()) return failedAt(path, request.found.fault());
        }
    }
    return true;
}

bool DeletionQueue::lookAt(std::pair<const std::string, Request>& entry) {
    auto& [path, request] = entry;
    request.found = platform::itemTypeAt(path);
    return request.found.isKnown() || failedAt(path, request.found.fault());
}

bool DeletionQueue::failedAt(const std::string& path, int error) {
    faultyPath_ = path;
    fault_ = error;
    return false;
}

CommandResult DeletionQueue::addDeleteAssetCommand(const std::string& path, const Request& request,
                                                   const ProtectedFolders& protectedFolders,
                                                   CommandList& commands) const {
    if (request.flags.has(AssetFlag::UserPreferences) &&
        bag_.getProperty("DeleteUserPreferences") == "false") {
        kLog.debug("Not deleting user preference file : '%s'", path);
        return CommandResult::Success;
    }

    if (!request.found.isPresent()) {
        kLog.trace("Asset at path: %s doesn't exist.", path);
        return CommandResult::Success;
    }
    const ItemType type = *request.found;
    if (protectedFolders.IsPathOSDir(path, type)) return CommandResult::Success;

    if (type == ItemType::Folder) {
        return NBUtils::AppendCommand<DeleteDirectoryCommand>(commands, FileSystemPath(path),
                                                              request.flags.has(AssetFlag::RecursiveDelete));
    }
    // What the package took for a folder and put things into is someone else's link, or file.
    if (request.flags.has(AssetFlag::Directory) && request.hasQueuedContent) return CommandResult::Success;

    return NBUtils::AppendCommand<DeleteFileCommand>(commands, FileSystemPath(path));
}

}  // namespace NB
