#include "db/product/sqlite_wrapper.h"

#include <cerrno>
#include <mutex>
#include <thread>
#include <tuple>

#include "util/files/file_utils.h"

namespace TAVWrapper {
namespace {

using ixel::Log_Level;
namespace FileUtils = IXELUtils::FileUtils;

constexpr int kBusyRetries = 5;
constexpr std::chrono::milliseconds kCloseRetryDelay{500};

// A new file is given its schema under this mutex, so that no other connection of this process meets it half
// made and sets about making the same tables.
std::mutex& creationMutex() {
    // Never destroyed: the host's threads may still open sessions while the process exits.
    static auto& mutex = *new std::mutex;
    return mutex;
}

// No exception may unwind through SQLite: it ends the statement with SQLITE_ABORT instead.
int forwardRow(void* context, int count, char** values, char** names) noexcept {
    const auto& callback = *static_cast<const TAVSqliteWrapper::ValueCallback*>(context);
    try {
        for (int column = 0; callback && column < count; ++column) {
            callback(column, names[column], values[column] ? values[column] : "");
        }
        return SQLITE_OK;
    } catch (const std::exception&) {
        return SQLITE_ABORT;
    }
}

}  // namespace

bool TAVSqliteWrapper::initWithDBPath(const char* path, TAVDBOpenMode mode) {
    if (!path) {
        log_.error("TAVSqlite::initWithDBPath NULL parameter");
        return false;
    }
    if (isInitialized()) {
        log_.warn("TAVSqlite is already initialized, Could not reInitialize");
        return false;
    }
    path_ = path;

    std::unique_lock lock(creationMutex());
    // Only a file known to be new counts as made by this open.
    createdFile_ = mode != TAVDBOpenMode::ReadOnly && FileUtils::PathExists(path_).isAbsent();
    if (!connect(mode)) return false;

    // An existing file may be busy for seconds, which must not hold up other sessions.
    if (!createdFile_) lock.unlock();
    if (!createOrUpdateTAVDbSchema()) {
        log_.error("Could not createOrUpdateTAVDbSchema.");
        return false;
    }
    log_.info("TAV Database is Up To Date");
    return true;
}

bool TAVSqliteWrapper::connect(TAVDBOpenMode mode) {
    const int flags =
        mode == TAVDBOpenMode::ReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    lastResult_ = IXELUtils::sqlite::open(path_, flags, connection_);
    if (lastResult_ != SQLITE_OK) {
        createdFile_ = false;
        log_.error("Error unable to open Sqlite Data base from the path: %s", path_);
        return false;
    }
    log_.error("Success sqlite3_open from the path: %s", path_);

    sqlite3_busy_timeout(connection_.get(), static_cast<int>(busyTimeout_.count()));
    // The upgrade writes its values between double quotes.
    sqlite3_db_config(connection_.get(), SQLITE_DBCONFIG_DQS_DML, 1, nullptr);
    // In rollback-journal mode the journal's removal is the commit, and only EXTRA flushes the folder after
    // it.
    return executeGeneralSQLQuery(
        "PRAGMA foreign_keys = OFF; PRAGMA recursive_triggers = OFF; PRAGMA synchronous = EXTRA");
}

int TAVSqliteWrapper::getLastSystemError() const {
    switch (lastResult_ & 0xff) {
    case SQLITE_OK:
        return 0;
    case SQLITE_FULL:
        return ENOSPC;
    case SQLITE_NOMEM:
        return ENOMEM;
    default:
        return connection_ ? sqlite3_system_errno(connection_.get()) : 0;
    }
}

bool TAVSqliteWrapper::openDB(TAVDBOpenMode mode) {
    if (!isInitialized() && path_.empty()) {
        log_.warn(
            "TAVSqlite is not even initialized once with initWithDBPath, DatabaseFilePath is empty, Could "
            "not reInitialize");
        return false;
    }
    return initWithDBPath(std::string(path_).c_str(), mode);
}

bool TAVSqliteWrapper::closeDB() {
    if (!isInitialized()) return true;

    lastResult_ = sqlite3_close(connection_.get());
    for (int retry = 0; lastResult_ == SQLITE_BUSY && retry < kBusyRetries; ++retry) {
        std::this_thread::sleep_for(kCloseRetryDelay);
        lastResult_ = sqlite3_close(connection_.get());
    }
    log_.info("TAVSqlite closeDB status %d", lastResult_);
    if (lastResult_ != SQLITE_OK) {
        log_.error("Failed to close TAVSqlite DB");
        return false;
    }
    std::ignore = connection_.release();
    return true;
}

bool TAVSqliteWrapper::beginTransction(const std::string& name) {
    return run("BEGIN TRANSACTION " + quoteName(name), Log_Level::Fatal, "ERROR Faild to beginTransction %s");
}

// The commit has reached the disk when SQLite returns, the removal of its journal included. Opening the file
// to flush it again would drop the locks of every connection in this process.
bool TAVSqliteWrapper::endTransaction(const std::string& name) {
    return run("END TRANSACTION " + quoteName(name), Log_Level::Fatal, "ERROR Faild to endTransaction %s");
}

bool TAVSqliteWrapper::rolebackTransaction(const std::string& name) {
    return run("ROLLBACK TRANSACTION " + quoteName(name), Log_Level::Fatal,
               "ERROR Faild to rolebackTransaction %s");
}

bool TAVSqliteWrapper::executeGeneralSQLQueryWithCallbackAndContext(const std::string& sql,
                                                                    const ValueCallback& callback) {
    if (!isInitialized()) {
        log_.warn("TAVSqlite not initialized. Not executing the SQL Query");
        return false;
    }
    IXELUtils::sqlite::Text message;
    int retries = 0;
    do {
        char* text = nullptr;
        lastResult_ = sqlite3_exec(connection_.get(), sql.c_str(), forwardRow,
                                   const_cast<ValueCallback*>(&callback), &text);
        message.reset(text);
    } while (lastResult_ == SQLITE_BUSY && retries++ < kBusyRetries);

    if (message) log_.error("error : %s", message.get());
    return lastResult_ == SQLITE_OK;
}

bool TAVSqliteWrapper::executeGeneralSQLQuery(const std::string& sql) {
    return executeGeneralSQLQueryWithCallbackAndContext(sql, {});
}

bool TAVSqliteWrapper::run(const std::string& sql, Log_Level level, StatementFailed message,
                           const ValueCallback& callback) {
    if (executeGeneralSQLQueryWithCallbackAndContext(sql, callback)) return true;
    log_.log(level, message, sql);
    return false;
}

}  // namespace TAVWrapper
