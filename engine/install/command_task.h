#pragma once

#include <string>

#include "nbtav/property.h"
#include "util/log/host_log.h"

namespace platform {
class ChangedVolumes;
}

// What installing, uninstalling and repairing have in common.
namespace NB {

class NBCommand;
class NBTAVPackage;
class RunningTask;

enum class CommandSource { PackageXml, StoredFile };

// The tokens and switches from which the command engine builds the package's commands.
NBProperty getPropertyForCmdEngine(const NBTAVPackage& package, CommandSource source);

// Returns if none of the product's conflicting processes runs. Otherwise it tells the host, waits for the
// answer and throws RException, so that a retry looks again.
void requireNoConflictingProcess(RunningTask& task, const HostLog& log);

// Notes the items that an executed command has made, changed or removed.
void noteChangesOf(const NBCommand& command, platform::ChangedVolumes& changed);

// Returns once what `changed` names is on the disk, before a record says that the work of `package` is done.
// What an earlier, interrupted run left staged in those folders goes first. Otherwise throws CException with
// the machine's fault.
void requireOnDisk(platform::ChangedVolumes& changed, const NBTAVPackage& package, const HostLog& log);

}  // namespace NB
