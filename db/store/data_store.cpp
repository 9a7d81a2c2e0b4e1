/*
 * Opens one SQLite database, runs statements on it and moves its schema up to a target version.
 * Queries pass from queryRows through run to prepare, which begins a transaction before the first
 * write, so that writes collect until commit or rollback. Whether a transaction is open is asked
 * of SQLite itself, while batchFailure_ remembers one that SQLite dropped on its own. Texts handed
 * out are copies in pool_.
 */
#include "db/store/data_store.h"

#include <algorithm>

#include "util/text/string_utils.h"

namespace Mirti {
namespace {

// Compares the exact start of the text, so a write must begin in capitals with no space before it
// to get its transaction from prepare.
bool isWrite(std::string_view sql) {
    return sql.starts_with("INSERT ") || sql.starts_with("UPDATE ") || sql.starts_with("DELETE ");
}

}  // namespace

MirtiStatus MirtiDataStore::dbOpen(const std::string& folder, const std::string& file, int openFlags,
                                   Owner owner) {
    const auto path = mirtiPathAppend(folder, file);
    if (!path) return kMirtiInvalidArgument;
    const platform::Presence item = mirtiPathExists(*path);
    if (!item.isKnown()) return kMirtiIOError;
    if (item.isAbsent()) {
        // As SQLite answers a read-only open of a missing file, but without the folders.
        if (!(openFlags & SQLITE_OPEN_CREATE)) return kMirtiNoAccess;
        if (const MirtiStatus status = mirtiCreatePath(folder); status != kMirtiSuccess) return status;
    } else if (const MirtiStatus status = mirtiStatusOf(mirtiFileExists(*path), kMirtiFailure);
               status != kMirtiSuccess) {
        return status;
    }
    // The setting belongs to a connection, so a new one needs it again before its first
    // transaction.
    durableCommits_ = false;
    const auto linkFree = mirtiLinkFreePath(folder, file);
    return linkFree ? connect(*linkFree, openFlags, owner, connection_) : kMirtiFailure;
}

MirtiStatus MirtiDataStore::dbClose() {
    // Ownership is given up first, so the handle is not closed a second time. With nothing open,
    // SQLite takes the null as a no-op.
    return mirtiSQLiteErrorMap(sqlite3_close_v2(connection_.release()));
}

MirtiStatus MirtiDataStore::upgrade(const Schema& schema) {
    int version = schema.defaultVersion;
    int compatibility = schema.defaultVersion;
    MirtiStatus status = readMetaNumber("schema_version", version);
    if (status == kMirtiSuccess) status = readMetaNumber("schema_compatibility_version", compatibility);

    // A locked file may be of any version, and running an old step on it would mark it as old.
    if (status == kMirtiBusy) return kMirtiSuccess;
    // A file at version 4 with compatibility 3 passes for a target of 3, and the loop below then
    // has nothing to do.
    if (compatibility > schema.targetVersion) return kMirtiTooNew;

    // Media files have default 1 and target 3, so one without a version runs 2 and then 3. A
    // failure of 2 is passed over, but one of 3 is returned.
    for (int reached = version; reached < schema.targetVersion; ++reached) {
        status = loadSchema(schema, reached + 1);
        if (status != kMirtiSuccess) return reached == version ? kMirtiSuccess : status;
    }
    return kMirtiSuccess;
}

MirtiStatus MirtiDataStore::readMetaNumber(const char* key, int& number) {
    const char* value = nullptr;
    const MirtiStatus status = querySingle(value, {"SELECT value FROM lud_meta WHERE key = '%q'", key});
    if (status == kMirtiSuccess) number = numberOf(value);
    return status;
}

MirtiStatus MirtiDataStore::loadSchema(const Schema& schema, int version) {
    if (version < 1) return kMirtiInvalidArgument;
    // Versions count from 1. The search stops at the first null entry, so it does not read beyond
    // a list that ends early.
    if (std::find(schema.versions, schema.versions + version, nullptr) != schema.versions + version) {
        return kMirtiMissing;
    }

    // The statement is passed as a value, so a percent sign in it is not taken for a format.
    const auto succeeds = [&](const char* statement) { return queryNR({"%s", statement}) == kMirtiSuccess; };
    const bool done =
        succeeds("BEGIN") && std::ranges::all_of(entriesOf(schema.versions[version - 1]), succeeds);
    const MirtiStatus status = done ? commit() : kMirtiFailure;
    if (status != kMirtiSuccess) rollback();
    return status;
}

MirtiStatus MirtiDataStore::prepare(IXELUtils::sqlite::Statement& statement, const Sql& sql) {
    if (sql.status() != kMirtiSuccess) return sql.status();
    const std::string_view text = sql.text();
    if (!connection_) return text.starts_with("SELECT") ? kMirtiNotFound : kMirtiFailure;

    // No transaction begins that would not reach the disk with its commit.
    if (!durableCommits_ && (isWrite(text) || text == "BEGIN")) {
        // SQLite refuses this change inside a transaction, so it must precede BEGIN. The flag is
        // set only on success, and a failed attempt is repeated next time.
        const MirtiStatus status = makeCommitsDurable(connection_.get());
        if (status != kMirtiSuccess) return status;
        durableCommits_ = true;
    }
    if (isWrite(text) && !inTransaction()) {
        // This comes back into prepare, but "BEGIN" is not a write, so it goes no deeper.
        if (const MirtiStatus status = queryNR("BEGIN"); status != kMirtiSuccess) return status;
    }
    sqlite3_stmt* compiled = nullptr;
    const int result = sqlite3_prepare_v2(connection_.get(), sql.text(), -1, &compiled, nullptr);
    statement.reset(compiled);
    return mirtiSQLiteErrorMap(result);
}

MirtiStatus MirtiDataStore::run(const Sql& sql, std::vector<Row>& rows) {
    IXELUtils::sqlite::Statement statement;
    if (const MirtiStatus status = prepare(statement, sql); status != kMirtiSuccess) return status;

    int result = SQLITE_OK;
    while ((result = sqlite3_step(statement.get())) == SQLITE_ROW) {
        Row& row = rows.emplace_back();
        for (int column = 0; column < sqlite3_column_count(statement.get()); ++column) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), column));
            // SQLite's text is valid only until the next step, hence the copy.
            row.push_back(text ? pool_.copyString(text) : nullptr);
        }
    }
    return mirtiSQLiteErrorMap(result);
}

MirtiStatus MirtiDataStore::queryNR(const Sql& sql) {
    std::vector<Row> rows;
    return ignoringNotFound(queryRows(rows, sql));
}

MirtiStatus MirtiDataStore::queryRows(std::vector<Row>& rows, const Sql& sql) {
    rows.clear();
    const bool hadBatch = inTransaction();
    const MirtiStatus status = run(sql, rows);
    if (status == kMirtiSuccess) return rows.empty() ? kMirtiNotFound : kMirtiSuccess;

    rows.clear();
    // The transaction was open before and is gone after a failure, so SQLite has rolled it back. A
    // failed statement that leaves it open is not recorded, and the batch can go on.
    if (hadBatch && !inTransaction()) batchFailure_ = status;
    return status;
}

MirtiStatus MirtiDataStore::querySingle(const char*& value, const Sql& sql) {
    std::vector<Row> rows;
    const MirtiStatus status = queryRows(rows, sql);
    if (status == kMirtiSuccess) {
        value = rows.front().front();
    } else {
        value = status == kMirtiNotFound ? nullptr : "";
    }
    return status;
}

MirtiStatus MirtiDataStore::queryList(const char**& list, const Sql& sql) {
    std::vector<Row> rows;
    const MirtiStatus status = queryRows(rows, sql);
    const size_t entries = rows.empty() ? 0 : rows.size() * rows.front().size();
    // Two rows of three columns take seven slots, one more than the texts. A NULL column is a null
    // entry, at which entriesOf would stop.
    const char** next = list = pool_.allocate<const char*>(entries + 1);
    for (const Row& row : rows) {
        next = std::ranges::copy(row, next).out;
    }
    return status;
}

MirtiStatus MirtiDataStore::commit() {
    MirtiStatus status = batchFailure_;
    if (status == kMirtiSuccess && inTransaction()) status = queryNR("COMMIT");
    // Tested again because a failing COMMIT may itself have set it. After a dropped batch, later
    // writes have begun a new transaction, which must go too.
    if (batchFailure_ != kMirtiSuccess) rollback();
    return status;
}

MirtiStatus MirtiDataStore::rollback() {
    batchFailure_ = kMirtiSuccess;
    return inTransaction() ? queryNR("ROLLBACK") : kMirtiSuccess;
}

std::span<const char* const> entriesOf(const char* const* list) {
    size_t size = 0;
    while (list && list[size]) {
        ++size;
    }
    return {list, size};
}

int numberOf(const char* value) {
    return StringUtils::UTF8ToInt(textOf(value));
}

}  // namespace Mirti
