/*
 * Keeps the host's log function in a plain variable, which both accessors reach through atomic_ref
 * because one plain access beside them would be a data race.
 */
#include "util/log/host_log.h"

#include <atomic>

nbtavLogMessageFn kLogMessageFnPtr = nullptr;
const char* kModuleName = "NBTAV";

namespace NB {

void setHostLogFunction(nbtavLogMessageFn function) {
    std::atomic_ref(kLogMessageFnPtr).store(function);
}

nbtavLogMessageFn hostLogFunction() {
    return std::atomic_ref(kLogMessageFnPtr).load();
}

}  // namespace NB
