#pragma once

#include <set>
#include <string>

#include "platform/folder_listing.h"

namespace NB {

// What no package may delete: the well-known folders of the machine and of its console user as they are at
// construction, everything above those, the system's own folders, and the roots of volumes.
class ProtectedFolders {
public:
    ProtectedFolders();

    // `type` is that of the item itself, which may be a link standing in for such a folder.
    bool IsPathOSDir(const std::string& path, platform::ItemType type) const;

private:
    void addWithParents(const std::string& path);
    bool isListed(const std::string& path) const;

    std::set<std::string> folders_;  // in lower case
};

}  // namespace NB
