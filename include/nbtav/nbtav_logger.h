#ifndef NBTAV_NBTAV_LOGGER_H
#define NBTAV_NBTAV_LOGGER_H

#include <memory>
#include <string>

#include "nbtav/export.h"

namespace ixel {
class LogTargetDefault;
}

// For C++ hosts: opens Library/Logs/Kelvo/Installers/NBTAV.log below the machine root as a log target, and
// tells how to address records to it. The library's own messages go to the host's log function all the same.
class NBTAV_EXPORT NBTAVLogger {
public:
    // Creates the one instance if there is none. Deleting it closes the log.
    static NBTAVLogger* getInstance();

    NBTAVLogger(const NBTAVLogger&) = delete;
    NBTAVLogger& operator=(const NBTAVLogger&) = delete;
    ~NBTAVLogger();

    std::string getTargetIdentifier() const;
    std::string getLoggerSessionId() const;
    std::string getDomainName() const;
    std::string getSubDomainName() const;

private:
    NBTAVLogger();

    std::unique_ptr<ixel::LogTargetDefault> target_;
    std::string loggerSessionId_;
};

#endif
