#pragma once

#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "db/store/connection.h"
#include "db/store/databases.h"
#include "db/store/status.h"
#include "util/sqlite/handles.h"
#include "util/sqlite/memory_manager.h"

namespace Mirti {

// The text of one statement, from a format of sqlite3_mprintf: '%q' takes a value and "%w" a name. A null
// text among the values is an invalid argument, which the store reports in place of running the statement.
class Sql {
public:
    template <class... Values>
    Sql(const char* format, Values... values) {
        static_assert((std::is_scalar_v<Values> && ...));
        if ((isNull(values) || ...)) return;
        text_.reset(sqlite3_mprintf(format, values...));
        status_ = text_ ? kMirtiSuccess : kMirtiOutOfMemory;
    }

    MirtiStatus status() const { return status_; }
    const char* text() const { return text_.get(); }

private:
    static bool isNull(const char* text) { return text == nullptr; }
    static bool isNull(long) { return false; }

    IXELUtils::sqlite::Text text_;
    MirtiStatus status_ = kMirtiInvalidArgument;
};

// A NULL column is a null text.
using Row = std::vector<const char*>;

// One open database of the family, for one thread at a time. The first write starts a transaction that
// lasts until `commit` or `rollback`; closing drops it. What the queries hand out lives as long as the store.
class MirtiDataStore {
public:
    // Creates a missing folder and file if the flags allow it.
    MirtiStatus dbOpen(const std::string& folder, const std::string& file, int openFlags,
                       Owner owner = Owner::Trusted);
    MirtiStatus dbClose();

    // Runs the schema's missing versions, each as a whole or not at all. A failure of the first one is
    // tolerated: a new media file lacks the tables for it, and a read-only session the right.
    MirtiStatus upgrade(const Schema& schema);

    // A statement without a result.
    MirtiStatus queryNR(const Sql& sql);

    // These answer kMirtiNotFound when there is no row. The list holds every column of every row.
    MirtiStatus queryRows(std::vector<Row>& rows, const Sql& sql);
    MirtiStatus querySingle(const char*& value, const Sql& sql);
    MirtiStatus queryList(const char**& list, const Sql& sql);

    // Some failures, a full disk among them, make SQLite drop the whole transaction. The next commit then
    // answers that failure, and drops what was written since.
    MirtiStatus commit();
    MirtiStatus rollback();

    IXELUtils::MemoryManager& pool() { return pool_; }

private:
    MirtiStatus loadSchema(const Schema& schema, int version);
    MirtiStatus readMetaNumber(const char* key, int& number);
    MirtiStatus prepare(IXELUtils::sqlite::Statement& statement, const Sql& sql);
    MirtiStatus run(const Sql& sql, std::vector<Row>& rows);
    bool inTransaction() const { return connection_ && !sqlite3_get_autocommit(connection_.get()); }

    IXELUtils::sqlite::Connection connection_;
    IXELUtils::MemoryManager pool_;
    MirtiStatus batchFailure_ = kMirtiSuccess;
    bool durableCommits_ = false;
};

// The entries of a list that ends with a null one. A null list has none.
std::span<const char* const> entriesOf(const char* const* list);

inline std::string textOf(const char* value) {
    return value ? value : "";
}

int numberOf(const char* value);

}  // namespace Mirti
