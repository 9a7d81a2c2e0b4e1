#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "nbtav/abstract_logger.h"

// Holds the host's logger, through which the package download manager logs. Safe on any thread.
class LoggerBridge {
public:
    static LoggerBridge& GetInstance();

    // The logger must outlive every download. While it is null nothing is logged.
    void setLoggerInfo(ixel::AbstractLogger* logger, const std::string& moduleName);

    ixel::AbstractLogger* getLoggerPtr() const { return logger_; }
    std::string getModuleName() const;

private:
    LoggerBridge() = default;

    std::atomic<ixel::AbstractLogger*> logger_ = nullptr;
    mutable std::mutex nameMutex_;
    std::string moduleName_;
};
