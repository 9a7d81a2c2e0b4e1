#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include "download/engine/download_budget.h"
#include "download/engine/download_global_data.h"
#include "download/engine/thread_pool.h"

namespace dav {

// One download; DAVFileDownloader describes its operations. Download threads fetch segments, one writer puts
// them on disk, and a monitor reports progress, acts on their errors and finishes the file.
class FileDownloadManager {
public:
    explicit FileDownloadManager(const DLETimings& timings) : shared_(timings), budget_(timings) {}
    ~FileDownloadManager() { close(); }

    dle_status addIntercept(InterceptType type, IDleIntercept* handler);
    dle_status init(const DLEInputStruct& input);
    dle_status getRemoteFileSize(uint64_t& size, bool& rangeSupported, const std::stop_token& cancel);
    dle_status start();
    dle_status pause();
    dle_status resume(const std::stop_token& cancel);
    dle_status setPreferences(const DLEPrefStruct& preferences);
    dle_status stop();
    dle_status close();
    DLEErrorStruct errorState() const { return shared_.errors.record(); }

    // For an operation that an exception has ended.
    void recordException(const std::exception& error);

private:
    class Monitor;

    // These need `stateMutex_`.
    bool createJobs();
    void createSegmentJobs();
    bool startThreads();
    void pauseThreads();
    void terminateDownload();
    void cleanUp();
    void reportProgress();
    dle_status refuse(dle_status status, const char* message);

    // Fails the download for good once its time bound has passed. Needs `stateMutex_`.
    bool failIfOverrun();

    // Needs `callMutex_` without `stateMutex_`.
    void joinMonitor();

    static std::optional<std::string> fetchETAGValueFromServer(HttpDownloader& http);

    // Lets `stop` and `close` end the wait of a call that holds `callMutex_`.
    CallInterrupter interrupter_;

    std::mutex callMutex_;   // one caller at a time; the monitor never takes it
    std::mutex stateMutex_;  // between that caller and the monitor; no job ever takes it
    bool initialized_ = false;
    DLEDownloadState state_ = DLEDownloadState::Idle;

    DownloadGlobalData shared_;
    DownloadBudget budget_;
    ThreadPool pool_;
    std::optional<WorkerThread> writer_;
    std::jthread monitor_;
};

}  // namespace dav
