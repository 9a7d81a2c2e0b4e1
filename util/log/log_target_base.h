#pragma once

#include <atomic>
#include <string>

#include "platform/handles.h"
#include "util/log/log_record.h"

namespace ixel {

// A destination of log records, with a minimum level and a file. Set it up before registering it with the
// LoggingCore.
class LogTargetBase {
public:
    explicit LogTargetBase(const char* identifier = nullptr);
    LogTargetBase(const LogTargetBase&) = delete;
    LogTargetBase& operator=(const LogTargetBase&) = delete;
    virtual ~LogTargetBase() = default;

    // Opens the target's file on `stream`, for appending.
    virtual bool SetStreamHandle(platform::UniqueFd& stream) = 0;

    // Called by the LoggingCore.
    virtual bool onRegisterTarget() = 0;
    virtual bool onUnregisterTarget() = 0;
    virtual bool writeLog(const LogRecord& record) = 0;

    // Everything but the identifier.
    void setDefaultValues();

    // False, and no change, for null.
    bool setIdentifier(const char* identifier);
    const std::string& getIdentifier() const { return identifier_; }

    // A marker file in the console user's Logs folder lowers the level. The first that exists counts:
    // NAME.trace and NAME.debug, named after the log file as it is set now, then ilm.trace and ilm.debug.
    void setLogLevel(Log_Level level);
    Log_Level getLogLevel() const { return level_; }

    // Chooses the file and creates it. No name keeps the current one, at first "IXEL.log". No folder means
    // Brightvale/WUP in the console user's Logs folder, which is created; a given folder must exist. After a
    // failure the target refuses registration.
    bool setLogFile(const char* fileName, const char* folder);

    // How many of the LoggingCore's lists hold this target.
    void incrementRefCount() { ++refCount_; }
    void decrementRefCount() { --refCount_; }
    unsigned getRefCount() const { return refCount_; }

protected:
    std::string fileName_;
    std::string path_;
    platform::UniqueFd stream_;
    bool enabled_ = true;
    bool registered_ = false;

private:
    bool moveToFile(const std::string& fileName, const std::string& folder);

    std::string identifier_;
    std::atomic<Log_Level> level_ = Log_Level::Info;
    std::atomic<unsigned> refCount_ = 0;
};

}  // namespace ixel
