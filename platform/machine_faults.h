#pragma once

#include <optional>

// Failures of a system call that say the machine, not the data, is at fault. No retry mends them, and the
// publisher of a product is not the one to report them to.
namespace platform {

enum class MachineFault {
    DiskFull,     // the volume or the user's quota
    Closed,       // a read-only volume, or a folder closed to this user
    FailingDisk,  // an input/output error
    OutOfMemory,  // the kernel could not find the memory for the call
};

std::optional<MachineFault> machineFaultOf(int error);

// Whether no change of rights would mend it: a disk that fails, fills up or has turned read-only, or memory
// that ran out. A folder closed to this user is not.
bool isFailingMachine(int error);

}  // namespace platform
