#pragma once

#include <map>
#include <string>

#include "commands/entry_points.h"
#include "commands/generators/protected_folders.h"
#include "platform/folder_listing.h"

namespace NB {

// Collects a document's requests to delete, and turns them into commands in an order that puts the content of
// a folder before the folder. Whether a path is there, and a file or a folder, is decided on disk at that
// moment, by one listing of each folder that holds requested paths.
class DeletionQueue {
public:
    explicit DeletionQueue(const NBProperty& bag) : bag_(bag) {}

    // The first request for a path holds, but any of them can mark it as a user's preferences.
    void AddAssetToDelete(const AssetItem& item);

    // Also removes the folders above the requested paths that this leaves empty. Empties the queue. Where
    // what is at a path cannot be told, no command is made for any path, and platform::UnansweredQuestion is
    // thrown.
    CommandResult addDeleteAssetCommands(CommandList& commands);

private:
    struct Request {
        FlagSet<AssetFlag> flags;
        bool hasQueuedContent = false;
        platform::Answer<platform::ItemType> found = platform::Answer<platform::ItemType>::absent();
    };

    void queueParents();
    bool lookUpRequests();
    bool lookAt(std::pair<const std::string, Request>& entry);
    bool failedAt(const std::string& path, int error);
    CommandResult addDeleteAssetCommand(const std::string& path, const Request& request,
                                        const ProtectedFolders& protectedFolders,
                                        CommandList& commands) const;

    const NBProperty& bag_;
    std::map<std::string, Request> requests_;
    std::string faultyPath_;
    int fault_ = 0;
};

}  // namespace NB
