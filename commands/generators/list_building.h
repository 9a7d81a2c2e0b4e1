#pragma once

#include <memory>
#include <new>
#include <utility>

#include "commands/entry_points.h"
#include "commands/generators/planned_folders.h"
#include "commands/operations/basic_command.h"

namespace NBUtils {

// OutOfMemory for a null command.
NB::CommandResult PushCmdOnVector(std::unique_ptr<NB::NBCommand> command, NB::CommandList& commands,
                                  bool atFront = false);

// Makes a command at the back of the list. Fails only for lack of memory.
template <class Command, class... Args>
NB::CommandResult AppendCommand(NB::CommandList& commands, Args&&... args) {
    try {
        return PushCmdOnVector(std::make_unique<Command>(std::forward<Args>(args)...), commands);
    } catch (const std::bad_alloc&) {
        return NB::CommandResult::OutOfMemory;
    }
}

// Appends the creation of a folder, after that of its parents, as far as they neither exist nor are planned,
// and plans them. Something else in a folder's place is only logged.
NB::CommandResult MakeDirectoryPath(const FileSystemPath& folder, NB::CommandList& commands,
                                    NB::CommandFlags flags, NB::PlannedFolders& planned);

}  // namespace NBUtils
