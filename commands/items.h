#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "commands/element.h"
#include "nbtav/command_engine.h"

// The records that the elements of a package XML document are read into. Whatever an element lacks is empty
// or false, and tokens stay unexpanded unless it says otherwise.
namespace NB {

// Whether the bag asks for a stored uninstall or repair file to be read, rather than a package to be
// installed.
bool isUninstalling(const NBProperty& bag);

// An Asset, BlindCopy, DeleteFile or DeleteDirectory element.
AssetItem loadAssetItem(const Element& element, bool isBlindCopy);

// The texts of an element's Name/Language children.
class LocalizedNames {
public:
    explicit LocalizedNames(const Element& element);

    // Empty when there is none.
    std::string in(const std::string& language) const;

private:
    std::map<std::string, std::string> names_;
};

struct ShortcutItem {
    explicit ShortcutItem(const Element& element);

    std::string target;
    std::string directory;
    std::string iconPath;
    LocalizedNames names;
    bool isPermanent;
};

struct LocalizeFileName {
    explicit LocalizeFileName(const Element& element);

    std::string path;
    LocalizedNames names;
};

struct FolderIcon {
    explicit FolderIcon(const Element& element);

    std::string folderPath;
    std::string iconPath;
};

struct PermissionItem {
    explicit PermissionItem(const Element& element);

    std::string path;
    std::string permissionValue;
};

struct RunProgramItem {
    // Expands the path and the arguments. An UninstallCommand element gives an empty record unless
    // uninstalling; any other element without a path is invalid.
    CommandResult loadRunProgramItem(const Element& element, const NBProperty& bag);

    std::string path{};
    std::vector<std::string> arguments{};
    std::vector<std::string> printableArguments{};  // as the log shows them, with every secret masked
    std::set<int> successExitCodes{};               // none accepts all
    bool runInUserMode = false;
    bool isThirdParty = false;
};

}  // namespace NB
