#pragma once

#include "util/log/log_channel.h"

namespace TAVWrapper {

// The log of one session: the logger that its owner set, or nowhere. It has no level below info.
class SessionLog : public ixel::LogChannel<SessionLog> {
public:
    explicit SessionLog(ixel::AbstractLogger* logger = nullptr) : logger_(logger) {}

private:
    friend LogChannel;

    template <class... Args>
    void write(ixel::Log_Level level, const char* format, Args... args) const {
        if (!logger_) return;
        switch (level) {
        case ixel::Log_Level::Fatal:
            return logger_->fatal("", format, args...);
        case ixel::Log_Level::Error:
            return logger_->error("", format, args...);
        case ixel::Log_Level::Warn:
            return logger_->warn("", format, args...);
        default:
            return logger_->info(format, args...);
        }
    }

    ixel::AbstractLogger* logger_;
};

}  // namespace TAVWrapper
