#include "download/pdm/logger_bridge.h"

LoggerBridge& LoggerBridge::GetInstance() {
    static LoggerBridge instance;
    return instance;
}

void LoggerBridge::setLoggerInfo(ixel::AbstractLogger* logger, const std::string& moduleName) {
    const std::lock_guard lock(nameMutex_);
    logger_ = logger;
    moduleName_ = moduleName;
}

std::string LoggerBridge::getModuleName() const {
    const std::lock_guard lock(nameMutex_);
    return moduleName_;
}
