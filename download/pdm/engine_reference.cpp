#include "download/pdm/engine_reference.h"

#include <mutex>

#include "nbtav/download_library.h"

const DAVLibrary* davLibRef = nullptr;
int numberOfDAVLibraryReference = 0;

namespace kelvo::PackageDownloadManager {
namespace {

// Guards `library` and the two exported variables.
std::mutex libraryMutex;
DAVLibraryRef library;

}  // namespace

EngineReference::~EngineReference() {
    if (!held_) return;
    const std::lock_guard lock(libraryMutex);
    if (--numberOfDAVLibraryReference > 0) return;
    releaseDAVLibrary(library);
    davLibRef = nullptr;
}

bool EngineReference::acquire() {
    if (held_) return true;
    const std::lock_guard lock(libraryMutex);
    if (!library && initializeDAVLibrary(library) != dle_status::Success) return false;
    davLibRef = library.get();
    ++numberOfDAVLibraryReference;
    held_ = true;
    return true;
}

dle_status EngineReference::createFileDownloader(std::unique_ptr<DAVFileDownloader>& downloader,
                                                 const DLETimings& timings) const {
    const std::lock_guard lock(libraryMutex);
    return ::createFileDownloader(library, downloader, timings);
}

}  // namespace kelvo::PackageDownloadManager
