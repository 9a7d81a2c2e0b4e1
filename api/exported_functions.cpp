/*
 * Puts a C interface over the installer's sessions: the functions here check their pointers, find
 * a session by its id and turn exceptions into an nbtavStatus. A request goes through
 * handleRequest, which logs a stripped copy, and statusOf, which catches what the action throws,
 * to a method of NBTAVSession. Lookups run under nbtavApiLock, and calls that may wait for a
 * session's threads keep a shared pointer and release the lock first. A host creates a session,
 * passes its id to the calls that take one, and terminates it last.
 */
#include <mutex>

#include "api/session/session_manager.h"
#include "api/workflow/product_request.h"
#include "download/pdm/logger_bridge.h"
#include "engine/core/exceptions.h"
#include "engine/core/utilities.h"
#include "engine/progress/progress_manager.h"
#include "nbtav/nbtav.h"
#include "util/log/host_log.h"
#include "util/log/log_hook.h"

namespace {

using ixel::Log_Level;
using ixel::LogFormat;

constexpr const char* kComponent = "NBTAVSessionManager";
constexpr NB::HostLog kLog(kComponent);

// Guards the session manager, and puts the calls that answer at once in a row. A progress callback may make
// such calls, so whoever waits for a workflow lets go of it first.
std::mutex nbtavApiLock;

// What statusOf logs when an action throws: `known` receives the code of an NB::CException,
// `unknown` is for everything else. The level applies to both and stays Fatal unless the caller
// sets another, as nbtavTerminateSession does.
struct FailureLines {
    LogFormat<> unknown;
    LogFormat<nbtavStatus> known;
    Log_Level level = Log_Level::Fatal;
};

// The log lines of a function that takes a request.
struct RequestLines {
    // Receives the request after sensitive data has been stripped from it, not the raw text.
    LogFormat<std::string> entry;
    FailureLines failure;
    LogFormat<nbtavStatus> exit;
};

// Reduces the outcome of an action to a status: NBTAV_OK if it returns, the exception's own code
// for an NB::CException, NBTAV_ERROR_UNEXPECTED otherwise. A lookup that throws
// NBTAV_ERROR_UNKNOWN_SESSION thus makes the exported function return that very code. Since the
// return value carries the status, an action delivers results through captured references.
template <class Action>
nbtavStatus statusOf(const FailureLines& lines, Action action) {
    try {
        action();
        return NBTAV_OK;
    } catch (const NB::CException& failure) {
        kLog.log(lines.level, lines.known, failure.code());
        return failure.code();
    } catch (const std::exception& error) {
        // The host gets just the generic code, so the exception's own text is kept in the log.
        kLog.log(lines.level, "Unexpected error: %s", error.what());
        kLog.log(lines.level, lines.unknown);
        return NBTAV_ERROR_UNEXPECTED;
    } catch (...) {
        kLog.log(lines.level, lines.unknown);
        return NBTAV_ERROR_UNEXPECTED;
    }
}

// checkedText runs inside the guarded action, so an exception from it becomes a status like a
// failure of the action itself, and the exit line is written in either case.
template <class Action>
nbtavStatus handleRequest(const RequestLines& lines, const char* request, Action action) {
    const nbtavStatus status = statusOf(lines.failure, [&] {
        // The copy alone is stripped; `action` captures the original text and passes that on with
        // nothing removed.
        std::string withoutSecrets(NBProductRequest::checkedText(request));
        NB::StripDriverXMLWithSensitiveData(withoutSecrets);
        kLog.info(lines.entry, withoutSecrets);
        action();
    });
    kLog.info(lines.exit, status);
    return status;
}

// Needs the API lock.
std::shared_ptr<NBTAVSession> findSession(const char* id, Log_Level level = Log_Level::Fatal) {
    // The shared pointer keeps the session alive after the lock is released, even if another
    // thread takes it out of the manager meanwhile.
    if (auto session = NBTAVSessionManager::getNBTAVSessionManager().getNBTAVSessionFromGUID(id)) {
        return session;
    }
    // An unknown id is an exception and not a null pointer, so callers may dereference the result
    // at once.
    throw NB::failure(kLog, level, NBTAV_ERROR_UNKNOWN_SESSION, "session '%s' not found", id);
}

// For a call that goes on to wait for the session's threads, which the progress thread is one of.
std::shared_ptr<NBTAVSession> findSessionToAwait(const char* id, Log_Level level = Log_Level::Fatal) {
    // A callback that terminates its own session would have the progress thread wait for its own
    // end. The test comes before the lock and the lookup, so such a call fails at once, whatever
    // the id.
    if (NB::ProgressManager::isProgressThread()) {
        throw NB::failure(kLog, level, NBTAV_ERROR_UNEXPECTED,
                          "This call is not allowed inside the progress callback");
    }
    // Held for the lookup alone, so that a progress callback can still query or cancel while the
    // caller waits.
    const std::lock_guard lock(nbtavApiLock);
    return findSession(id, level);
}

// The common path of the functions that start a workflow; `start` is the session method to run.
// NBTAV_OK means that the workflow was started, not that it has finished.
nbtavStatus startWorkflow(void (NBTAVSession::*start)(const std::string&, nbtavProgressCallback),
                          const RequestLines& lines, const char* sessionId, const char* request,
                          nbtavProgressCallback callback) {
    if (!sessionId || !request || !callback) return NBTAV_ERROR_INVALID_ARGUMENT;
    // The temporary shared pointer lives to the end of the full expression, so the session cannot
    // be destroyed while `start` runs.
    return handleRequest(lines, request, [&] { (*findSessionToAwait(sessionId).*start)(request, callback); });
}

}  // namespace

// The log function is installed before the argument check, so that the entry line can already go
// to it. The id handed out is malloc memory from strdup, and release() passes its ownership to the
// caller. After a failure *outSessionId is null, because it is cleared before the attempt.
nbtavStatus nbtavCreateSession(char** outSessionId, nbtavLogMessageFn logFn, nbtavUserMode mode) {
    NB::setHostLogFunction(logFn);
    IXELUtils::SetLogger(logFn, nullptr);
    kLog.info("Inside nbtavCreateSession");
    if (!outSessionId) return NBTAV_ERROR_INVALID_ARGUMENT;

    constexpr FailureLines kLines = {"Unknown Error occurred in creating session",
                                     "Error occurred in creating session with error code '%d'"};
    *outSessionId = nullptr;
    const nbtavStatus status = statusOf(kLines, [&] {
        // Creation adds to the manager's map, so the lock is held throughout. It does not wait for
        // the engine lock: if another holds that, the status is NBTAV_ERROR_ENGINE_LOCKED.
        const std::lock_guard lock(nbtavApiLock);
        *outSessionId = NBTAVSessionManager::getNBTAVSessionManager().createNBTAVSession(mode).release();
    });
    // An empty text replaces the null left by a failure, as a null must not go to a %s format.
    const char* id = *outSessionId ? *outSessionId : "";
    kLog.info("Exiting nbtavCreateSession, new session ID is '%s'", id);
    return status;
}

// Works in two steps, closing and then removing from the manager. An exception in the first skips
// the second, so the id stays known.
nbtavStatus nbtavTerminateSession(const char* sessionId) {
    kLog.info("Inside nbtavTerminateSession");
    if (!sessionId) return NBTAV_ERROR_INVALID_ARGUMENT;

    constexpr FailureLines kLines = {"Unknown Error occurred in terminating session",
                                     "Error occurred in terminating session with error code '%d'",
                                     Log_Level::Error};
    const nbtavStatus status = statusOf(kLines, [&] {
        // The session stays listed while it closes, so that its workflow can still be cancelled.
        findSessionToAwait(sessionId, kLines.level)->close();
        // Taken only after close has returned, since the threads that close waits for may run a
        // callback that needs this lock.
        const std::lock_guard lock(nbtavApiLock);
        NBTAVSessionManager::getNBTAVSessionManager().destoryNBTAVSession(sessionId);
    });
    kLog.info("Exiting nbtavTerminateSession, successfully closed session '%d'", status);
    return status;
}

// Needs no session and takes no API lock. A failure is told by the status alone, without a log
// line.
nbtavStatus nbtavSetLogger(nbtavAbstractLogger* logger) {
    if (!logger) return NBTAV_ERROR_UNEXPECTED;
    try {
        LoggerBridge::GetInstance().setLoggerInfo(logger, kComponent);
        return NBTAV_OK;
    } catch (...) {
        return NBTAV_ERROR_UNEXPECTED;
    }
}

nbtavStatus nbtavInstallProduct(const char* sessionId, const char* request, nbtavProgressCallback callback) {
    constexpr RequestLines kLines = {
        "Inside nbtavInstallProduct with request %s ",
        {"Error occurred in starting install", "Error occurred in starting install with error code '%d'"},
        "Exiting nbtavInstallProduct with status '%d'"};
    return startWorkflow(&NBTAVSession::installProduct, kLines, sessionId, request, callback);
}

nbtavStatus nbtavInstallUpdate(const char* sessionId, const char* request, nbtavProgressCallback callback) {
    constexpr RequestLines kLines = {
        "Inside nbtavInstallUpdate with request %s ",
        {"Error occurred in starting update", "Error occurred in starting update with error code '%d'"},
        "Exiting nbtavInstallUpdate with status '%d'"};
    return startWorkflow(&NBTAVSession::installUpdate, kLines, sessionId, request, callback);
}

nbtavStatus nbtavUnInstallProduct(const char* sessionId, const char* request,
                                  nbtavProgressCallback callback) {
    constexpr RequestLines kLines = {"Inside nbtavUnInstallProduct with request %s ",
                                     {"Error occurred in starting installation",
                                      "Error occurred in starting uninstallation with error code '%d'"},
                                     "Exiting nbtavUnInstallProduct with status '%d'"};
    return startWorkflow(&NBTAVSession::unInstallProduct, kLines, sessionId, request, callback);
}

nbtavStatus nbtavRepairProduct(const char* sessionId, const char* request, nbtavProgressCallback callback) {
    constexpr RequestLines kLines = {
        "Inside nbtavRepairProduct with request %s",
        {"Error occurred in starting repair", "Error occurred in starting repair with error code '%d'"},
        "Exiting nbtavRepairProduct with status '%d'"};
    return startWorkflow(&NBTAVSession::repairProduct, kLines, sessionId, request, callback);
}

nbtavStatus nbtavDownloadProduct(const char* sessionId, const char* request, nbtavProgressCallback callback) {
    constexpr RequestLines kLines = {
        "Inside nbtavDownloadProduct with request %s ",
        {"Error occurred in starting download", "Error occurred in starting download with error code '%d'"},
        "Exiting nbtavDownloadProduct with status '%d'"};
    return startWorkflow(&NBTAVSession::downloadProduct, kLines, sessionId, request, callback);
}

// May be called from the progress callback, which is why it uses findSession and not
// findSessionToAwait. Of the request, just the control type is logged here.
nbtavStatus nbtavControlProgress(const char* sessionId, nbtavControlProgressEnum control,
                                 const char* request) {
    if (!sessionId || !request) return NBTAV_ERROR_INVALID_ARGUMENT;
    kLog.info("Inside nbtavControlProgress for request type '%d'", control);

    constexpr FailureLines kLines = {"Unknown Error occurred in accepting control request ",
                                     "Error occurred in accepting control request with error code '%d'"};
    const nbtavStatus status = statusOf(kLines, [&] {
        std::unique_lock lock(nbtavApiLock);
        // This local pointer keeps the session alive once the lock is given up below.
        const std::shared_ptr<NBTAVSession> session = findSession(sessionId);
        lock.unlock();  // a cancel waits for the running commands, which may take any time
        session->controlProgress(control, std::string(NBProductRequest::checkedText(request)));
    });
    kLog.info("Exiting nbtavControlProgress with status '%d'", status);
    return status;
}

// Answers from the database at once, so the API lock is held for the whole query. *outInstalled
// becomes 1 or 0; it is also 0 after a failure in the query, and the status tells the two apart.
nbtavStatus nbtavGetProductInstallStatus(const char* sessionId, const char* query, int* outInstalled) {
    if (!sessionId || !query || !outInstalled) return NBTAV_ERROR_INVALID_ARGUMENT;

    constexpr RequestLines kLines = {"Inside nbtavGetProductInstallStatus with Query %s",
                                     {"Error occurred in getting product install",
                                      "Error occurred in getting product install status '%d'"},
                                     "Exiting nbtavGetProductInstallStatus with status '%d'"};
    *outInstalled = 0;
    return handleRequest(kLines, query, [&] {
        const std::lock_guard lock(nbtavApiLock);
        *outInstalled = findSession(sessionId)->getProductInstallStatus(query);
    });
}

// Returns once the application is started, without waiting for it to end. The last parameter is
// neither read nor written, so null will do.
nbtavStatus nbtavLaunchProduct(const char* sessionId, const char* query, char*** /*reserved*/) {
    if (!sessionId || !query) return NBTAV_ERROR_INVALID_ARGUMENT;

    constexpr RequestLines kLines = {
        "Inside nbtavLaunchProduct with Query %s",
        {"Error occurred in launching product", "Error occurred in launching product status '%d'"},
        "Exiting nbtavLaunchproduct with status '%d'"};
    return handleRequest(kLines, query, [&] {
        const std::lock_guard lock(nbtavApiLock);
        findSession(sessionId)->launchProduct(query);
    });
}
