#pragma once

#include <optional>

#include "download/pdm/pdm_types.h"
#include "nbtav/command_engine.h"
#include "nbtav/status.h"

namespace NB {

// Also settles whether the error stays retryable: the host can only help with the proxy and the network.
nbtavStatus getPDMErrorCode(kelvo::PackageDownloadManager::PDMErrorStruct& error);

nbtavStatus getCmdEngineErrorCode(CommandResult result);

// Whether a command's status is one of those after which an install goes on.
bool isCommandWarning(nbtavStatus status);

// The status for a disk that fails, fills up or has turned read-only; nothing for any other error, a folder
// closed to this user included.
std::optional<nbtavStatus> failingMachineStatus(int error);

// The status of a command that ended with `result` after a system call failed with `error`. A failure that
// would only be a warning fails the package when the machine is at fault: a disk that fails, fills up or
// has turned read-only would fail the next file as well.
nbtavStatus commandFailureStatus(CommandResult result, int error);

// The status for a system error that puts the fault on the machine (a full disk, a read-only or closed
// folder, a failing device) rather than on the product; nothing for any other error.
std::optional<nbtavStatus> machineFaultStatus(int error);

// The status of a question about the disk that failed with this errno: the machine's, since the product
// cannot be told to be at fault, and a failing device's where the table has no other.
nbtavStatus unansweredStatus(int error);

}  // namespace NB
