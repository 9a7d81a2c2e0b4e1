#pragma once

#include "commands/items.h"

namespace NB {

// Keeps a copy of another vendor's installer, and its command line as "commands.txt", in the maker's folder
// Installers/ThirdParty/<sapcode>/<name>, so that it can be run later. Acts at once, not through a command.
// SourceMissing when that folder cannot be had, CopyFailed when it cannot be filled.
CommandResult preserveThirdPartyInstaller(const RunProgramItem& installer, const NBProperty& bag);

}  // namespace NB
