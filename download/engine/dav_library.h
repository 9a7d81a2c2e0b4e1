#pragma once

#include <cstdint>
#include <memory>
#include <stop_token>

#include "download/engine/dle_intercept.h"
#include "download/engine/dle_types.h"

namespace dav {
class FileDownloadManager;
}

// Downloads one URL, or a range of it, into one file: in parallel segments, with retries, resumable across
// runs. The file is written as NAME.kemdownload, beside its resume file NAME.kemdownload.kemd, and renamed
// when it is complete; a file that is already called NAME fails the download with TargetExists.
//
// A handle serves one download. Its operations may be called from any thread. A stop on `cancel` ends the
// wait for the server with OperationFailed, and leaves the download and its error record as they were.
class DAVFileDownloader {
public:
    explicit DAVFileDownloader(const DLETimings& timings = {});
    ~DAVFileDownloader();

    // `handler` must stay alive until `close` has returned.
    dle_status addIntercept(IDleIntercept::InterceptType type, IDleIntercept* handler);

    dle_status init(const DLEInputStruct& input);

    // Asks the server once, and waits for it. `start` does the same if nobody has.
    dle_status getRemoteFileSize(uint64_t& size, bool& rangeSupported, const std::stop_token& cancel = {});

    // The outcome arrives as INTERCEPT_PROGRESS with the state Complete, or as INTERCEPT_ERROR, possibly
    // before this returns. A start that could not prepare the file may be repeated.
    dle_status start();

    // NothingToDo unless the download runs. The engine also pauses by itself, with INTERCEPT_ERROR and
    // ACTION_PAUSE.
    dle_status pause();

    // Asks the server whether the file is still the same. FileChanged if not and OperationFailed if that
    // cannot be told; the download then stays paused. On a download that has failed for good it answers
    // OperationFailed with an error that is not resumable.
    dle_status resume(const std::stop_token& cancel = {});

    // RefusedWhileRunning unless the download is paused or not started.
    dle_status setPreferences(const DLEPrefStruct& preferences);

    // Both end the download, and no notification arrives after them. `stop` deletes the partial files,
    // `close` keeps them for the next run. Neither waits behind another call's wait for the server: that
    // call answers OperationFailed.
    dle_status stop();
    dle_status close();

    // The last error. Never waits for another operation.
    dle_status fetchErrorState(DLEErrorStruct& error) const;

private:
    std::unique_ptr<dav::FileDownloadManager> manager_;
};

// Proof that the engine was started. The caller guards its reference against other threads.
struct DAVLibrary {};
using DAVLibraryRef = std::unique_ptr<DAVLibrary>;

// Opens the engine's log. AlreadyInitialized when `library` is set.
dle_status initializeDAVLibrary(DAVLibraryRef& library);

// Closes the log and clears `library`.
dle_status releaseDAVLibrary(DAVLibraryRef& library);

// AlreadyInitialized, with no change, when `downloader` is set.
dle_status createFileDownloader(const DAVLibraryRef& library, std::unique_ptr<DAVFileDownloader>& downloader,
                                const DLETimings& timings = {});

// Closes the download and clears `downloader`.
dle_status closeFileDownloader(std::unique_ptr<DAVFileDownloader>& downloader);
