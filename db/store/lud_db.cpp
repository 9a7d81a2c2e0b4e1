#include "nbtav/lud_db.h"

#include "db/store/session.h"

using namespace Mirti;

namespace {

constexpr int openFlags(bool readOnly) {
    return readOnly ? kMirtiOpenReadOnly : kMirtiOpenReadWrite;
}

MirtiStatus openLudAndProvideCache(MirtiSessionHandle** session, bool readOnly, IfMissing ifMissing) {
    const MirtiStatus status = openSession(session, kLudDatabase, openFlags(readOnly), ifMissing);
    if (status != kMirtiSuccess) return status;
    return closeSession(OwnSession(ludOpenCacheSession, /*readOnly=*/false).release());
}

}  // namespace

MirtiStatus mirtOpenSession(MirtiSessionHandle** session, bool readOnly) {
    return openSession(session, kMirtDatabase, openFlags(readOnly), IfMissing::Create);
}

MirtiStatus mirtOpenSessionNoCreate(MirtiSessionHandle** session, bool readOnly) {
    return openSession(session, kMirtDatabase, openFlags(readOnly), IfMissing::Fail);
}

MirtiStatus mirtSessionCommit(MirtiSessionHandle* session) {
    return commitSession(session);
}

MirtiStatus mirtSessionRollback(MirtiSessionHandle* session) {
    return rollbackSession(session);
}

MirtiStatus mirtCloseSession(MirtiSessionHandle* session) {
    return closeSession(session);
}

MirtiStatus mirtGetLastModTime(int* time) {
    return getLastModTime(kMirtDatabase, time);
}

MirtiStatus mirtBackup() {
    return backUp(kMirtDatabase);
}

MirtiStatus mirtVerifyIntegrity() {
    return guarded([] {
        const platform::Presence database = mirtiFileExists(kMirtDatabase.path());
        const platform::Presence backup = mirtiFileExists(kMirtDatabase.backupPath());
        if (!database.isKnown() || !backup.isKnown()) return kMirtiIOError;
        return database.isAbsent() && backup.isPresent() ? kMirtiMissing : kMirtiSuccess;
    });
}

MirtiStatus ludOpenSession(MirtiSessionHandle** session, bool readOnly) {
    return openLudAndProvideCache(session, readOnly, IfMissing::Create);
}

MirtiStatus ludOpenSessionNoCreate(MirtiSessionHandle** session, bool readOnly) {
    return openLudAndProvideCache(session, readOnly, IfMissing::Fail);
}

MirtiStatus ludOpenCacheSession(MirtiSessionHandle** session, bool readOnly) {
    return openSession(session, kCacheDatabase, openFlags(readOnly), IfMissing::Create);
}

MirtiStatus ludOpenCacheSessionNoCreate(MirtiSessionHandle** session, bool readOnly) {
    return openSession(session, kCacheDatabase, openFlags(readOnly), IfMissing::Fail);
}

MirtiStatus ludGetLastModTime(int* time) {
    return getLastModTime(kLudDatabase, time);
}

MirtiStatus ludCacheGetLastModTime(int* time) {
    return getLastModTime(kCacheDatabase, time);
}

MirtiStatus ludSessionCommit(MirtiSessionHandle* session) {
    return commitSession(session);
}

MirtiStatus ludSessionRollback(MirtiSessionHandle* session) {
    return rollbackSession(session);
}

MirtiStatus ludCloseSession(MirtiSessionHandle* session) {
    return closeSession(session);
}

MirtiStatus ludSetDomainData(MirtiSessionHandle* session, int domain, const char* subdomain, const char* key,
                             const char* value) {
    if (!value) return ludRemoveDomainData(session, domain, subdomain, key);
    return queryNR(session, {"INSERT OR REPLACE INTO domain_data (domain, subdomain, key, value) "
                             "VALUES (%d, '%q', '%q', '%q')",
                             domain, subdomain, key, value});
}

MirtiStatus ludRemoveDomainData(MirtiSessionHandle* session, int domain, const char* subdomain,
                                const char* key) {
    return queryNR(session, {"DELETE FROM domain_data WHERE domain = %d AND subdomain = '%q' AND key = '%q'",
                             domain, subdomain, key});
}

MirtiStatus ludGetDomainData(MirtiSessionHandle* session, int domain, const char* subdomain, const char* key,
                             const char** value) {
    return querySingle(session, value,
                       {"SELECT value FROM domain_data WHERE domain = %d AND subdomain = '%q' AND key = '%q'",
                        domain, subdomain, key});
}

MirtiStatus ludGetDomainDataKeys(MirtiSessionHandle* session, int domain, const char* subdomain,
                                 const char*** keys) {
    return queryList(
        session, keys,
        {"SELECT key FROM domain_data WHERE domain = %d AND subdomain = '%q'", domain, subdomain});
}

MirtiStatus ludGetDomainDataSubdomains(MirtiSessionHandle* session, int domain, const char*** subdomains) {
    return queryList(session, subdomains,
                     {"SELECT DISTINCT subdomain FROM domain_data WHERE domain = %d", domain});
}
