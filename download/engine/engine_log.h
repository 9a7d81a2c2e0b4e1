#pragma once

#include <memory>

#include "util/log/log_channel.h"

namespace dav {

// The engine's own log: ZOV.log in Library/Logs/Brightvale/WUP/KelvoDownload of the console user's home.
// Where that file cannot be had safely, the lines are dropped.
class DAVLogger : public ixel::LogChannel<DAVLogger> {
public:
    // Closes the file. The next line opens it again.
    static void release();

private:
    friend LogChannel;

    static std::shared_ptr<ixel::AbstractLogger> getInstance();

    template <class... Args>
    void write(ixel::Log_Level level, const char* format, Args... args) const {
        getInstance()->log(level, "", "", format, args...);
    }
};

inline constexpr DAVLogger kLog;

}  // namespace dav
