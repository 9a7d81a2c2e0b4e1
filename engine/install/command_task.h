#pragma once

#include <string>

#include "nbtav/command_engine.h"
#include "nbtav/property.h"
#include "util/log/host_log.h"

// What installing, uninstalling and repairing have in common.
namespace NB {

class NBTAVPackage;
class RunningTask;

enum class CommandSource { PackageXml, StoredFile };

// The tokens and switches from which the command engine builds the package's commands.
NBProperty getPropertyForCmdEngine(const NBTAVPackage& package, CommandSource source);

// Returns if none of the product's conflicting processes runs. Otherwise it tells the host, waits for the
// answer and throws RException, so that a retry looks again.
void requireNoConflictingProcess(RunningTask& task, const HostLog& log);

// Throws CException for commands that could not be made because what is at `path` could not be told, the
// look having met `fault`: the machine's fault where the system names one, else the status of `result`.
[[noreturn]] void failUntoldPath(const HostLog& log, CommandResult result, const std::string& path,
                                 int fault);

}  // namespace NB
