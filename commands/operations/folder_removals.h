#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <vector>

#include "nbtav/command_engine.h"

namespace NB {

// Whether runRemovals takes the command.
bool isFolderRemoval(const NBCommand& command);

// Runs removals (commands that isFolderRemoval takes) from a list that puts a folder's content before the
// folder, as the deletion queue makes it, with the outcome that running them one after the other has: a
// folder's removal still comes after everything below it. They run folder by folder. A folder that no link
// stands on the way to, and that is root's own place, is opened once and the files in it are removed through
// that descriptor; elsewhere each command takes its own walk. Folders that do not hold one another are worked
// on side by side. `finished` is told on the calling thread how many commands have finished so far. The
// results are in the commands' order, and each command's error detail tells of its failure.
std::vector<CommandResult> runRemovals(std::span<NBCommand* const> commands,
                                       const std::function<void(size_t finished)>& finished);

}  // namespace NB
