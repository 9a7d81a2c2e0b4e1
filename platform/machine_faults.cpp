/*
 * Sorts errno values into kinds of machine fault through one table, so both questions asked about
 * an error rest on the same list.
 */
#include "platform/machine_faults.h"

#include <algorithm>
#include <array>
#include <cerrno>

namespace platform {
namespace {

struct ErrorFault {
    int error;
    MachineFault fault;
};

constexpr std::array kFaults = {
    ErrorFault{ENOSPC, MachineFault::DiskFull}, ErrorFault{EDQUOT, MachineFault::DiskFull},
    ErrorFault{EROFS, MachineFault::Closed},    ErrorFault{EACCES, MachineFault::Closed},
    ErrorFault{EIO, MachineFault::FailingDisk}, ErrorFault{ENOMEM, MachineFault::OutOfMemory},
};

}  // namespace

std::optional<MachineFault> machineFaultOf(int error) {
    const auto found = std::ranges::find(kFaults, error, &ErrorFault::error);
    if (found == kFaults.end()) return std::nullopt;
    return found->fault;
}

// ENOSPC gives DiskFull and so true. EACCES and EROFS both give Closed, and of these only EROFS
// passes the second test.
bool isFailingMachine(int error) {
    const auto fault = machineFaultOf(error);
    return fault && (fault != MachineFault::Closed || error == EROFS);
}

}  // namespace platform
