#pragma once

#include <memory>

#include "download/engine/dav_library.h"

namespace kelvo::PackageDownloadManager {

// One share in the process-wide download engine, which runs for as long as any share is held.
class EngineReference {
public:
    EngineReference() = default;
    EngineReference(const EngineReference&) = delete;
    EngineReference& operator=(const EngineReference&) = delete;
    ~EngineReference();

    // Takes the share unless it is held already. False if the engine cannot be started.
    bool acquire();

    dle_status createFileDownloader(std::unique_ptr<DAVFileDownloader>& downloader,
                                    const DLETimings& timings) const;

private:
    bool held_ = false;
};

}  // namespace kelvo::PackageDownloadManager
