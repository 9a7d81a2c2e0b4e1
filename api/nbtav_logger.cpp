/*
 * Provides the process-wide logger, whose target writes to NBTAV.log and is registered with the
 * logging core. getInstance creates it on first use under instanceMutex; the destructor takes the
 * same mutex and clears the pointer, so a later getInstance makes a new one.
 */
#include "nbtav/nbtav_logger.h"

#include <mutex>
#include <tuple>

#include "platform/folders.h"
#include "util/files/file_utils.h"
#include "util/log/log_target_default.h"
#include "util/log/logging_core.h"

namespace {

constexpr const char* kTargetIdentifier = "NBTAV";

std::mutex instanceMutex;
NBTAVLogger* instance = nullptr;

}  // namespace

NBTAVLogger* NBTAVLogger::getInstance() {
    const std::lock_guard lock(instanceMutex);
    if (!instance) instance = new NBTAVLogger;
    return instance;
}

NBTAVLogger::NBTAVLogger()
    : target_(std::make_unique<ixel::LogTargetDefault>(kTargetIdentifier)),
      loggerSessionId_(ixel::LoggingCore::generateSessionId()) {
    const std::string folder =
        platform::machineFolderPath(platform::FolderType::Logs).value() + "/Kelvo/Installers";
    // Where the folder cannot be made, the log file in it is refused at registration.
    std::ignore = IXELUtils::FileUtils::CreateDirectoryAtPath(folder);
    target_->setLogFile("NBTAV.log", folder.c_str());
    ixel::LoggingCore::getInstance()->registerTarget(target_.get());
}

NBTAVLogger::~NBTAVLogger() {
    const std::lock_guard lock(instanceMutex);
    // The core was given a raw pointer to the target, so it has to let go of it here, before
    // target_ is freed at the end of the destructor.
    ixel::LoggingCore::getInstance()->unregisterTarget(target_.get());
    instance = nullptr;
}

std::string NBTAVLogger::getTargetIdentifier() const {
    return kTargetIdentifier;
}

std::string NBTAVLogger::getLoggerSessionId() const {
    return loggerSessionId_;
}

std::string NBTAVLogger::getDomainName() const {
    return "WUP";
}

std::string NBTAVLogger::getSubDomainName() const {
    return "NBTAV";
}
