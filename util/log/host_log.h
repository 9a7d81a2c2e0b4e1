#pragma once

#include "nbtav/log.h"
#include "util/log/log_channel.h"

namespace NB {

// Access to `kLogMessageFnPtr` that is safe while other threads log.
void setHostLogFunction(nbtavLogMessageFn function);
nbtavLogMessageFn hostLogFunction();

// The log of one installer component, written to the host's log function:
//
//     constexpr NB::HostLog kLog("InstallHelper");
class HostLog : public ixel::LogChannel<HostLog> {
public:
    constexpr explicit HostLog(const char* component) : component_(component) {}

private:
    friend LogChannel;

    template <class... Args>
    void write(ixel::Log_Level level, const char* format, Args... args) const {
        if (const nbtavLogMessageFn function = hostLogFunction()) {
            function(static_cast<int>(level), kModuleName, component_, "", "", format, args...);
        }
    }

    const char* component_;
};

}  // namespace NB
