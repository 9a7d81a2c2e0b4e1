#pragma once

#include <optional>
#include <string>

#include "platform/handles.h"
#include "platform/io.h"
#include "platform/walk_below.h"

// A folder where root keeps what it will later install and run. Whoever can change the folder can change what
// runs, so it must be a real folder, not a link, owned by root or by this process's user, and writable by no
// group and no other user. A folder that fails this is never changed or deleted: it may hold someone's data.
namespace platform {

enum class WorkFolderFault {
    None,
    Unusable,      // it cannot be made or opened; errno says why
    NotAFolder,    // a link, a file, a pipe...
    ForeignOwner,  // another user owns it
    OpenToOthers,  // a group or other users may write it
};

struct WorkFolder {
    UniqueFd fd;
    WorkFolderFault fault = WorkFolderFault::Unusable;

    explicit operator bool() const { return fault == WorkFolderFault::None; }
};

// The folder at `path`, checked on its open descriptor: what is checked is what the caller then works in
// through `fd`. A missing folder is made (its parent must exist) when `create` is true.
WorkFolder openWorkFolder(const std::string& path, bool create);

// For the log: what is wrong with such a folder.
std::string describe(WorkFolderFault fault);

// A folder made in a work folder for one job. Whatever another user renames into its path later, `fd` leads
// to the folder that was made, and its ".." to the work folder that holds it under `name`: only this
// process's user can change the names in a work folder.
struct PrivateFolder {
    std::string name;
    UniqueFd fd;

    explicit operator bool() const { return static_cast<bool>(fd); }
};

// Makes `name` in an open work folder, closed to everyone but this process's user, and opens it. Fails if
// anything is there.
PrivateFolder createPrivateFolderAt(int workFolder, const std::string& name);

// Removes the folder with everything in it, through its work folder; one that is gone already counts as
// removed. Either way `folder` is left empty.
[[nodiscard]] bool removePrivateFolder(PrivateFolder& folder);

}  // namespace platform
