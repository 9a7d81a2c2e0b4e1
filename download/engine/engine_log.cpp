#include "download/engine/engine_log.h"

#include <mutex>

#include "util/log/log_folders.h"
#include "util/log/log_target_default.h"
#include "util/log/logger.h"
#include "util/log/logging_core.h"

namespace dav {
namespace {

constexpr const char* kIdentifier = "DAV";

class FileLogger final : public ixel::Logger {
public:
    FileLogger() : Logger(kIdentifier) {
        const auto folder = ixel::createSharedLogFolder("Brightvale/WUP/KelvoDownload");
        if (!folder || !target_.setLogFile("ZOV.log", folder->c_str())) return;
        target_.setLogLevel(ixel::Log_Level::Info);
        registered_ = ixel::LoggingCore::getInstance()->registerTarget(&target_);
    }

    ~FileLogger() override {
        if (registered_) ixel::LoggingCore::getInstance()->unregisterTarget(&target_);
    }

private:
    ixel::LogTargetDefault target_{kIdentifier};
    bool registered_ = false;
};

struct Instance {
    std::mutex mutex;
    std::shared_ptr<FileLogger> logger;
};

// Never destroyed: a download may still be running when the host exits.
Instance& instance() {
    static Instance& only = *new Instance;
    return only;
}

}  // namespace

std::shared_ptr<ixel::AbstractLogger> DAVLogger::getInstance() {
    const std::lock_guard lock(instance().mutex);
    if (!instance().logger) instance().logger = std::make_shared<FileLogger>();
    return instance().logger;
}

void DAVLogger::release() {
    const std::lock_guard lock(instance().mutex);
    instance().logger.reset();
}

}  // namespace dav
