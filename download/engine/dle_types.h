#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>

// The records and codes that cross the download engine's interface.

// The answer of every library and handle call. The details of a failure are in the download's DLEErrorStruct.
enum class dle_status : int {
    Success = 0,
    InitializationFailed = -1,
    OperationFailed = -2,
    InvalidParameter = -3,
    NotInitialized = -4,
    NothingToDo = 10,
    RefusedWhileRunning = 20,
    AlreadyInitialized = 30,  // also `start` on a download that runs
    FileChanged = -999,
};

struct DLEPrefStruct {
    static constexpr uint32_t kDefaultMaxRetryAfterSeconds = 60;
    static constexpr uint32_t kSmallestSegmentSize = 64 << 10;
    static constexpr uint32_t kLargestSegmentSize = 4 << 20;

    // An empty text never clears a credential that the download already has.
    std::string proxyUserName;
    std::string proxyPassword;

    uint32_t segmentSize = 2 << 20;  // clamped to the two sizes above
    uint32_t threadCount = 0;        // 1 to 15; anything else leaves the engine's 12

    // The range of the remote file to fetch. A length of 0 means "to the end".
    uint64_t downloadStartAddress = 0;
    uint64_t bytesToDownload = 0;

    bool singleStream = false;  // one plain GET: no HEAD, no ranges, no resume file
    std::map<std::string, std::string> extraHeaders;
    bool noRetrialOnHttpErrors = false;                            // makes 408, 429, 503 and 504 fatal
    uint32_t maxRetryAfterSeconds = kDefaultMaxRetryAfterSeconds;  // a longer Retry-After is fatal
    bool replaceHeaders = false;  // `extraHeaders` replace the download's instead of being merged into them

    // The most bytes that a download of no known size may bring; 0 for no limit. A longer one fails with
    // TooLarge as soon as it is seen to be longer, and leaves nothing behind.
    uint64_t largestSize = 0;

    // The whole download takes the place of a file of its name, which is left as it is until then. Else such
    // a file fails the download with TargetExists.
    bool replaceExistingFile = false;
};

struct DLEInputStruct {
    std::string serverURL;
    std::string targetDirectory;  // without a trailing "/"; made if missing
    std::string targetFileName;   // empty: the last segment of the URL's path
    std::string userAgent;        // empty: "Brightvale"
    std::string referer;          // empty: "Kelvo.referer"; recorded, but never sent
    DLEPrefStruct preferences;
    bool adaptiveThreadCount = true;  // start with half of the threads and follow the throughput
    bool resumeAllowed = true;        // keep a resume file, and continue from an earlier one

    // 0 if not known. A server that names another size fails the download before any of it is fetched.
    uint64_t expectedFileSize = 0;
};

enum class DLEErrorCode : int {
    None = 0,
    NotFound = -4,
    Authentication = -7,
    ProxyAuthentication = -8,
    JobCreation = -9,
    InvalidInput = -10,
    FilePartNotSupported = -15,
    AccessDenied = -20,
    DiskFull = -30,
    Http = -40,
    Connection = -45,
    ServerUnreachable = -50,
    FileChanged = -55,
    WrongSize = -56,  // the server's size is not the one that was expected
    TooLarge = -57,   // longer than the download's largest size
    SegmentValidation = -60,
    FileSystem = -70,
    InvalidPath = -80,
    TargetExists = -100,
};

// What the engine does about an error.
enum class ErrorAction : int {
    ACTION_PAUSE = 0,
    ACTION_RETRY = 1,
    ACTION_FATAL = 2,
    ACTION_FILE_CHANGED = 4,
    ACTION_WAIT_AND_RETRY = 5,
    ACTION_NONE = 7,
};

struct DLEErrorStruct {
    DLEErrorCode errorCode = DLEErrorCode::None;
    int extendedErrorCode = 0;  // an HTTP status, a transport error or a file error
    std::string message;
    uint32_t retryWaitSeconds = 0;  // with ACTION_WAIT_AND_RETRY
    bool resumable = true;          // trying again later may help
    ErrorAction action = ErrorAction::ACTION_PAUSE;
};

// The engine's long waits, for tests to shorten.
struct DLETimings {
    using Duration = std::chrono::milliseconds;

    Duration retryDelay{100};        // between two attempts at a request
    Duration silenceLimit{101'000};  // a connection that brings nothing for this long is dead
    Duration backoffSecond{1000};    // what one second of a server's back-off lasts
    Duration statusInterval{1000};   // between status reports, and between looks for dead connections

    // A request slower than this over the whole window, or on average over its whole body once that has
    // lasted the window, has failed, as one that times out.
    long lowestSpeed = 1024;  // bytes per second
    std::chrono::seconds lowestSpeedWindow{60};

    // A request whose status and headers have not all come by then has timed out.
    Duration responseLimit{60'000};

    // A download that has run this long, with all its retries, fails unless it has brought the lowest speed
    // on average. The time in which it waits for its caller does not count.
    Duration downloadTimeLimit{300'000};

    // Dead connections, one after another with no data between them, fail the download after this long
    // even before they are many.
    Duration deadConnectionsLimit{300'000};

    // Failures of one kind that keep coming back are given up after this long, as after their count.
    Duration retryTimeLimit{300'000};
};
