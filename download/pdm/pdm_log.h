#pragma once

#include "download/pdm/logger_bridge.h"
#include "util/log/log_channel.h"

namespace kelvo::PackageDownloadManager {

// The log of one component, written to whichever logger the bridge holds at the moment. Only warnings and
// errors carry the component.
class PDMLog : public ixel::LogChannel<PDMLog> {
public:
    constexpr explicit PDMLog(const char* component) : component_(component) {}

private:
    friend LogChannel;

    template <class... Args>
    void write(ixel::Log_Level level, const char* format, Args... args) const {
        ixel::AbstractLogger* logger = LoggerBridge::GetInstance().getLoggerPtr();
        if (!logger) return;
        switch (level) {
        case ixel::Log_Level::Trace:
            return logger->trace(format, args...);
        case ixel::Log_Level::Info:
            return logger->info(format, args...);
        case ixel::Log_Level::Warn:
            return logger->warn(component_, format, args...);
        default:
            return logger->error(component_, format, args...);
        }
    }

    const char* component_;
};

inline constexpr PDMLog kManagerLog("PackageDownloadManager");
inline constexpr PDMLog kUnnamedLog("");

}  // namespace kelvo::PackageDownloadManager
