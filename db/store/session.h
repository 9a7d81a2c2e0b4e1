#pragma once

#include <memory>

#include "db/store/data_store.h"

struct MirtiSessionHandle {
    Mirti::MirtiDataStore store;
};

// What the exported functions of all five databases are made of. Nothing here throws, and a null session or
// output is an invalid argument.
namespace Mirti {

enum class IfMissing { Create, Fail };

MirtiStatus openSession(MirtiSessionHandle** session, const Database& database, int openFlags,
                        IfMissing ifMissing) noexcept;
MirtiStatus commitSession(MirtiSessionHandle* session) noexcept;
MirtiStatus rollbackSession(MirtiSessionHandle* session) noexcept;

// Frees the session even if `commit` fails.
MirtiStatus closeSession(MirtiSessionHandle* session,
                         MirtiStatus (*commit)(MirtiSessionHandle*) = commitSession) noexcept;

MirtiStatus queryNR(MirtiSessionHandle* session, const Sql& sql) noexcept;
MirtiStatus querySingle(MirtiSessionHandle* session, const char** value, const Sql& sql) noexcept;
MirtiStatus queryList(MirtiSessionHandle* session, const char*** list, const Sql& sql) noexcept;

// Sets `record` to what `convert` makes of the rows, if there are any.
template <class Record, class Convert>
MirtiStatus queryRecord(MirtiSessionHandle* session, Record* record, const Sql& sql,
                        const Convert& convert) noexcept {
    if (!session || !record) return kMirtiInvalidArgument;
    return guarded([&] {
        std::vector<Row> rows;
        const MirtiStatus status = session->store.queryRows(rows, sql);
        if (status == kMirtiSuccess) *record = convert(rows);
        return status;
    });
}

MirtiStatus getLastModTime(const Database& database, int* time) noexcept;
MirtiStatus backUp(const Database& database) noexcept;

// A session that the library opens for itself. Unless it is committed, its writes end with it.
class OwnSession {
public:
    template <class... Parameters, class... Arguments>
    explicit OwnSession(MirtiStatus (*open)(MirtiSessionHandle**, Parameters...), Arguments... arguments) {
        MirtiSessionHandle* session = nullptr;
        status_ = open(&session, arguments...);
        session_.reset(session);
    }

    // Of the open.
    MirtiStatus status() const { return status_; }

    MirtiSessionHandle* get() const { return session_.get(); }
    MirtiSessionHandle* release() { return session_.release(); }
    MirtiDataStore* operator->() const { return &session_->store; }

private:
    std::unique_ptr<MirtiSessionHandle> session_;
    MirtiStatus status_;
};

}  // namespace Mirti
