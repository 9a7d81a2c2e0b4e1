#pragma once

#include <optional>
#include <string>

#include "platform/handles.h"
#include "platform/places.h"

// Programs that this process is asked to start. A program is opened once, through the walk, and started from
// that descriptor, so whatever takes its name afterwards is never run; and who can change the file that was
// opened decides whose rights it may run with.
namespace platform {

struct ProgramFile {
    UniqueFd fd;  // O_PATH, close-on-exec
    // Own when nobody but root (or this process's own user) can change the file: for a process of root, when
    // it lies below a held folder, or when it and every folder from "/" or the machine root down to it are
    // root's and writable by nobody else. Otherwise the place of the first of them, from the file up, that
    // someone else can change: root may start the program only with the rights of that place's user.
    Place place;
    // The path that led to the file when it was opened, with no link on it.
    std::string path = {};
    // Who besides root can change which file `path` leads to, by renaming or replacing a name on it: root
    // (nobody else), one other user, or nothing when more than one can.
    std::optional<uid_t> pathChangeableBy = {};

    // Whether starting the program by `path`, with the rights of `runner`, runs nothing that the descriptor
    // would not: nobody else can change what the path leads to, or whatever they put there runs as them.
    [[nodiscard]] bool startsByPath(uid_t runner) const {
        return pathChangeableBy == kRootUser || pathChangeableBy == runner;
    }
};

// The regular file at `path`, its last name followed through a safe link as the walk follows one. Nothing
// when it cannot be reached, or is not a regular file (EACCES); errno says why.
std::optional<ProgramFile> openProgram(const std::string& path);

}  // namespace platform
