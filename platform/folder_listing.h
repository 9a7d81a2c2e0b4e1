#pragma once

#include <string>
#include <unordered_map>

#include "platform/answer.h"
#include "platform/handles.h"

// Questions about many names of one folder, answered by one listing of it.
namespace platform {

enum class ItemType { Folder, Link, Other };

// Of the item itself, for a path that no listing can answer for, such as "/" or one that ends in "..".
Answer<ItemType> itemTypeAt(const std::string& path);

// A folder opened and listed once, by a lookup that follows links as the system's does: a question only, for
// what the walk then acts on. Whatever it is asked of a name is what a look at the name in the folder would
// have answered at that moment.
class FolderListing {
public:
    // Absent where nothing is at `path` or it leads to no folder.
    static Answer<FolderListing> of(const std::string& path);

    // Absent where the listing has no such name. A type that the file system left out of its listing is
    // asked for then.
    Answer<ItemType> typeOf(const std::string& name) const;

private:
    FolderListing(UniqueFd fd, std::unordered_map<std::string, unsigned char> types)
        : fd_(std::move(fd)), types_(std::move(types)) {}

    UniqueFd fd_;
    std::unordered_map<std::string, unsigned char> types_;  // by name, as dirent's d_type
};

// Removes a file, a link or an empty folder from an open folder, as removeItem does by path. On failure
// errno holds the reason.
[[nodiscard]] bool removeItemAt(int folder, const std::string& name);

}  // namespace platform
