#include "db/product/communicator.h"

#include <algorithm>
#include <array>
#include <optional>
#include <tuple>

#include "db/product/location.h"
#include "platform/folders.h"
#include "util/files/file_utils.h"

namespace TAVWrapper {
namespace {

namespace FileUtils = IXELUtils::FileUtils;

struct StatusMapping {
    int sqliteResult;
    TAVDBWrapperStatus status;
};

constexpr std::array kStatuses = {
    StatusMapping{SQLITE_OK, kTAVDBSuccess},        StatusMapping{SQLITE_ROW, kTAVDBSuccess},
    StatusMapping{SQLITE_DONE, kTAVDBSuccess},      StatusMapping{SQLITE_PERM, kTAVDBNoAccess},
    StatusMapping{SQLITE_READONLY, kTAVDBNoAccess}, StatusMapping{SQLITE_CANTOPEN, kTAVDBNoAccess},
    StatusMapping{SQLITE_AUTH, kTAVDBNoAccess},     StatusMapping{SQLITE_BUSY, kTAVDBBusy},
    StatusMapping{SQLITE_NOMEM, kTAVDBOutOfMemory}, StatusMapping{SQLITE_IOERR, kTAVDBIOError},
    StatusMapping{SQLITE_FULL, kTAVDBIOError},      StatusMapping{SQLITE_NOTADB, kTAVDBIOError},
    StatusMapping{SQLITE_CORRUPT, kTAVDBCorrupt},   StatusMapping{SQLITE_NOTFOUND, kTAVDBNotFound},
    StatusMapping{SQLITE_EMPTY, kTAVDBNotFound},    StatusMapping{SQLITE_CONSTRAINT, kTAVDBConstraint},
};

// Found without making it.
std::optional<std::string> databaseFolder() {
    std::optional<std::string> path = platform::machineFolderPath(platform::FolderType::ApplicationSupport);
    if (!path || !FileUtils::AppendPath(*path, "Kelvo/mirt")) return std::nullopt;
    return path;
}

// A folder that cannot be made shows as a failure to open the file. A question makes none.
std::optional<std::string> prepareDatabasePath(DBOpenMode mode) {
    const std::optional<std::string> folder = databaseFolder();
    if (!folder) return std::nullopt;
    // A folder that cannot be examined is made again, and the database's open then reports the fault.
    if (mode != kDBOpenReadOnly && !FileUtils::PathExists(*folder).isPresent()) {
        std::ignore = FileUtils::CreateDirectoryAtPath(*folder);
    }
    return *folder + "/nbtav.db";
}

}  // namespace

std::optional<std::string> productDatabasePath() {
    const std::optional<std::string> folder = databaseFolder();
    return folder ? std::optional(*folder + "/nbtav.db") : std::nullopt;
}

TAVDBWrapperStatus mapSqliteErrorToTAVDBWrapperStatus(int sqliteResult) {
    const auto found = std::ranges::find(kStatuses, sqliteResult, &StatusMapping::sqliteResult);
    return found == kStatuses.end() ? kTAVDBFailure : found->status;
}

TAVDBWrapperStatus TAVDBCommunicator::init(DBOpenMode mode) {
    const std::optional<std::string> path = prepareDatabasePath(mode);
    if (!path) return kTAVDBNoAccess;
    if (sqlite_.isInitialized()) return kTAVDBSuccess;

    const TAVDBOpenMode openMode =
        mode == kDBOpenReadOnly ? TAVDBOpenMode::ReadOnly : TAVDBOpenMode::ReadWrite;
    if (sqlite_.initWithDBPath(path->c_str(), openMode)) return kTAVDBSuccess;

    const TAVDBWrapperStatus status = lastFailure();
    openingError_ = sqlite_.getLastSystemError();
    sqlite_.closeDB();
    return status;
}

TAVDBWrapperStatus TAVDBCommunicator::finalize() {
    return sqlite_.closeDB() ? kTAVDBSuccess : kTAVDBCloseFailed;
}

void TAVDBCommunicator::setLogger(ixel::AbstractLogger* logger) {
    log_ = SessionLog(logger);
    sqlite_.setIXELLogger(logger);
}

TAVDBWrapperStatus TAVDBCommunicator::beginTransction(const char* name) {
    if (!name) return kTAVDBInvalidArgument;
    if (sqlite_.beginTransction(name)) return kTAVDBSuccess;
    log_.error("error in beginning transaction Install");
    return lastFailure();
}

TAVDBWrapperStatus TAVDBCommunicator::endTransaction(const char* name) {
    if (!name) return kTAVDBInvalidArgument;
    if (sqlite_.endTransaction(name)) return kTAVDBSuccess;
    log_.error("error in committing transaction Install");
    return lastFailure();
}

TAVDBWrapperStatus TAVDBCommunicator::lastFailure() const {
    const TAVDBWrapperStatus status = mapSqliteErrorToTAVDBWrapperStatus(sqlite_.getLastSqliteError());
    return status == kTAVDBSuccess ? kTAVDBFailure : status;
}

TAVDBWrapperStatus TAVDBCommunicator::select(const schema::Table& table, const RowId& where,
                                             ResultSet& rows) {
    if (!sqlite_.getResultSetFromTableWithMapAndPredicates(insertIntoQueryMap(where), {}, table.name, rows)) {
        return lastFailure();
    }
    return rows.records().empty() ? kTAVDBNotFound : kTAVDBSuccess;
}

TAVDBWrapperStatus TAVDBCommunicator::store(const schema::Table& table, const RowId& row,
                                            ColumnMap otherColumns) {
    const ColumnMap columns = insertIntoQueryMap(row, std::move(otherColumns));
    return sqlite_.insertOrReplaceRecordWithMapIntoTable(columns, table.name) ? kTAVDBSuccess : lastFailure();
}

TAVDBWrapperStatus TAVDBCommunicator::remove(const schema::Table& table, const RowId& where) {
    return sqlite_.deleteRecordWithMapFromDb(insertIntoQueryMap(where), table.name) ? kTAVDBSuccess
                                                                                    : lastFailure();
}

}  // namespace TAVWrapper
