#pragma once

#include <array>
#include <cstdarg>
#include <cstdint>

#include "nbtav/abstract_logger.h"

namespace ixel {

// One logging call on its way to the targets. It borrows everything and lives only during that call.
struct LogRecord {
    Log_Level level = Log_Level::Info;
    // From a Logger: session id, domain, sub-domain, component and the call's two context texts. Null is
    // empty.
    std::array<const char*, 6> context = {};
    const char* format = "";
    // Null when `format` is the finished message. Shared by all targets: read it through va_copy.
    va_list* arguments = nullptr;
    // Milliseconds since the epoch, or 0 for now.
    uint64_t time = 0;
};

}  // namespace ixel
