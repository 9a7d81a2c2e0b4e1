#include "db/store/session.h"

#include "platform/file_tree.h"

namespace Mirti {

MirtiStatus openSession(MirtiSessionHandle** session, const Database& database, int openFlags,
                        IfMissing ifMissing) noexcept {
    if (!session) return kMirtiInvalidArgument;
    *session = nullptr;
    return guarded([&]() -> MirtiStatus {
        if (ifMissing == IfMissing::Fail) {
            const MirtiStatus found = mirtiStatusOf(mirtiFileExists(database.path()), kMirtiNotFound);
            if (found != kMirtiSuccess) return found;
        }

        if (database.access == Access::Everyone)
            mirtiSetAsideForeignFile(database.folder(), database.fileName);
        auto opened = std::make_unique<MirtiSessionHandle>();
        MirtiStatus status = opened->store.dbOpen(database.folder(), database.fileName, openFlags);
        if (status == kMirtiSuccess) status = opened->store.upgrade(database.schema);
        if (status != kMirtiSuccess) return status;

        mirtiSetDbAccess(database.folder(), database.fileName, database.access);
        *session = opened.release();
        return kMirtiSuccess;
    });
}

MirtiStatus commitSession(MirtiSessionHandle* session) noexcept {
    return session ? session->store.commit() : kMirtiInvalidArgument;
}

MirtiStatus rollbackSession(MirtiSessionHandle* session) noexcept {
    return session ? session->store.rollback() : kMirtiInvalidArgument;
}

MirtiStatus closeSession(MirtiSessionHandle* session, MirtiStatus (*commit)(MirtiSessionHandle*)) noexcept {
    const std::unique_ptr<MirtiSessionHandle> owned(session);
    const MirtiStatus status = commit(session);
    return status == kMirtiSuccess ? session->store.dbClose() : status;
}

MirtiStatus queryNR(MirtiSessionHandle* session, const Sql& sql) noexcept {
    return session ? session->store.queryNR(sql) : kMirtiInvalidArgument;
}

MirtiStatus querySingle(MirtiSessionHandle* session, const char** value, const Sql& sql) noexcept {
    if (!session || !value) return kMirtiInvalidArgument;
    return guarded([&] { return session->store.querySingle(*value, sql); });
}

MirtiStatus queryList(MirtiSessionHandle* session, const char*** list, const Sql& sql) noexcept {
    if (!session || !list) return kMirtiInvalidArgument;
    return guarded([&] { return session->store.queryList(*list, sql); });
}

MirtiStatus getLastModTime(const Database& database, int* time) noexcept {
    if (!time) return kMirtiInvalidArgument;
    return guarded([&] {
        const auto status = platform::linkStatus(database.path());
        if (!status.isKnown()) return kMirtiIOError;
        if (status.isAbsent() || !S_ISREG(status->st_mode)) return kMirtiNotFound;
        *time = static_cast<int>(status->st_mtime);
        return kMirtiSuccess;
    });
}

MirtiStatus backUp(const Database& database) noexcept {
    return guarded([&]() -> MirtiStatus {
        const MirtiStatus found = mirtiStatusOf(mirtiFileExists(database.path()), kMirtiNotFound);
        if (found != kMirtiSuccess) return found;
        const std::string backup = database.backupPath();
        const bool copied = mirtiCreatePath(platform::parentOf(backup)) == kMirtiSuccess &&
                            mirtiCopyDatabaseFile(database.path(), backup);
        return copied ? kMirtiSuccess : kMirtiIOError;
    });
}

}  // namespace Mirti
