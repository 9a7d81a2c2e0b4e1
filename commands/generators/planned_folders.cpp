#include "commands/generators/planned_folders.h"

#include <string_view>

#include "commands/generators/path_text.h"
#include "platform/file_tree.h"
#include "util/files/file_utils.h"

namespace NB {

bool PlannedFolders::contains(const std::string& path) const {
    const std::string folder = plainSpelling(path);
    if (folders_.contains(folder)) return true;

    for (size_t end = folder.rfind('/'); end != 0 && end != folder.npos; end = folder.rfind('/', end - 1)) {
        const auto tree = movedTrees_.find(std::string_view(folder).substr(0, end));
        if (tree == movedTrees_.end()) continue;
        const std::string moved = tree->second + folder.substr(end);
        return platform::knownOrThrow(platform::isFolder(moved), moved).isPresent();
    }
    return false;
}

bool PlannedFolders::directoryNeedsCreation(const std::string& path) const {
    return !contains(path) && platform::knownOrThrow(IXELUtils::FileUtils::PathExists(path), path).isAbsent();
}

void PlannedFolders::add(const std::string& path) {
    folders_.insert(plainSpelling(path));
}

void PlannedFolders::addParentDirectories(const std::string& path) {
    for (std::string folder = path; directoryNeedsCreation(folder); folder = platform::parentOf(folder)) {
        add(folder);
    }
}

void PlannedFolders::addMovedTree(const std::string& source, const std::string& target) {
    addParentDirectories(target);
    movedTrees_.emplace(plainSpelling(target), source);
}

}  // namespace NB
