#include "download/engine/dav_library.h"

#include <new>

#include "download/engine/engine_log.h"
#include "download/engine/file_download_manager.h"

using dav::kLog;

namespace {

constexpr const char* kVersion = "3.0.0.5";

// Keeps exceptions, which only a lack of memory causes, from crossing the interface.
template <class Operation, class... Args>
dle_status call(dav::FileDownloadManager& manager, Operation operation, Args&&... args) {
    try {
        return (manager.*operation)(std::forward<Args>(args)...);
    } catch (const std::exception& error) {
        manager.recordException(error);
        return dle_status::InitializationFailed;
    }
}

}  // namespace

using Manager = dav::FileDownloadManager;

DAVFileDownloader::DAVFileDownloader(const DLETimings& timings)
    : manager_(std::make_unique<Manager>(timings)) {}

DAVFileDownloader::~DAVFileDownloader() = default;

dle_status DAVFileDownloader::addIntercept(IDleIntercept::InterceptType type, IDleIntercept* handler) {
    return call(*manager_, &Manager::addIntercept, type, handler);
}

dle_status DAVFileDownloader::init(const DLEInputStruct& input) {
    return call(*manager_, &Manager::init, input);
}

dle_status DAVFileDownloader::getRemoteFileSize(uint64_t& size, bool& rangeSupported,
                                                const std::stop_token& cancel) {
    return call(*manager_, &Manager::getRemoteFileSize, size, rangeSupported, cancel);
}

dle_status DAVFileDownloader::start() {
    return call(*manager_, &Manager::start);
}

dle_status DAVFileDownloader::pause() {
    return call(*manager_, &Manager::pause);
}

dle_status DAVFileDownloader::resume(const std::stop_token& cancel) {
    return call(*manager_, &Manager::resume, cancel);
}

dle_status DAVFileDownloader::setPreferences(const DLEPrefStruct& preferences) {
    return call(*manager_, &Manager::setPreferences, preferences);
}

dle_status DAVFileDownloader::stop() {
    return call(*manager_, &Manager::stop);
}

dle_status DAVFileDownloader::close() {
    return call(*manager_, &Manager::close);
}

dle_status DAVFileDownloader::fetchErrorState(DLEErrorStruct& error) const {
    error = manager_->errorState();
    return dle_status::Success;
}

dle_status initializeDAVLibrary(DAVLibraryRef& library) {
    kLog.info("*******************start of Download****************");
    kLog.info("DAV Version is %s", kVersion);
    if (library) {
        kLog.trace("lib ref already initialized");
        return dle_status::AlreadyInitialized;
    }
    library = std::make_unique<DAVLibrary>();
    return dle_status::Success;
}

dle_status releaseDAVLibrary(DAVLibraryRef& library) {
    kLog.info("*******************End****************");
    dav::DAVLogger::release();
    if (!library) return dle_status::InvalidParameter;
    library.reset();
    return dle_status::Success;
}

dle_status createFileDownloader(const DAVLibraryRef& library, std::unique_ptr<DAVFileDownloader>& downloader,
                                const DLETimings& timings) try {
    if (!library) {
        kLog.warn("createFileDownloader: invalid param");
        return dle_status::InvalidParameter;
    }
    if (downloader) return dle_status::AlreadyInitialized;
    downloader = std::make_unique<DAVFileDownloader>(timings);
    return dle_status::Success;
} catch (const std::bad_alloc&) {
    kLog.warn("failed to create file downloader");
    return dle_status::InitializationFailed;
}

dle_status closeFileDownloader(std::unique_ptr<DAVFileDownloader>& downloader) {
    if (!downloader) {
        kLog.warn("closeFileDownloader: invalid param");
        return dle_status::InvalidParameter;
    }
    return std::exchange(downloader, nullptr)->close();
}
