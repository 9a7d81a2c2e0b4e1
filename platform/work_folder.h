#pragma once

#include <string>

#include "platform/handles.h"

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

// Makes `name` in an open folder, closed to everyone but this process's user. Fails if anything is there.
bool createPrivateFolderAt(int folder, const std::string& name);

}  // namespace platform
