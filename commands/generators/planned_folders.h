#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>

namespace NB {

// The folders that do not exist yet, but will once the commands generated so far have run.
class PlannedFolders {
public:
    bool contains(const std::string& path) const;

    // Whether it is neither planned nor there.
    bool directoryNeedsCreation(const std::string& path) const;

    void add(const std::string& path);

    // Plans the folder and its parents, as far as they need creation.
    void addParentDirectories(const std::string& path);

    // The same for `target`, and for every folder that moves there with `source`.
    void addMovedTree(const std::string& source, const std::string& target);

private:
    std::set<std::string> folders_;

    // Target to source. The source is asked when a question comes, which spares a walk of every tree.
    std::map<std::string, std::string, std::less<>> movedTrees_;
};

}  // namespace NB
