#ifndef NBTAV_LUD_DB_H
#define NBTAV_LUD_DB_H

/* The mirt database, whose tables are the older installer's alone, and the LUD database with its cache, which
 * hold values by domain, subdomain and key. Sessions, statuses and ownership are described in
 * nbtav/store_db.h. */

#include "nbtav/store_db.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The mirt database */

NBTAV_EXPORT MirtiStatus mirtOpenSession(MirtiSessionHandle** session, bool readOnly);
NBTAV_EXPORT MirtiStatus mirtOpenSessionNoCreate(MirtiSessionHandle** session, bool readOnly);
NBTAV_EXPORT MirtiStatus mirtSessionCommit(MirtiSessionHandle* session);
NBTAV_EXPORT MirtiStatus mirtSessionRollback(MirtiSessionHandle* session);
NBTAV_EXPORT MirtiStatus mirtCloseSession(MirtiSessionHandle* session);

/* In seconds since 1970. */
NBTAV_EXPORT MirtiStatus mirtGetLastModTime(int* time);

/* Copies what is committed to the folder "backup" beside "mirt". A failed copy answers kMirtiIOError and
 * leaves the previous backup as it was. */
NBTAV_EXPORT MirtiStatus mirtBackup(void);

/* kMirtiMissing if the file is gone although it has a backup. No content is examined. */
NBTAV_EXPORT MirtiStatus mirtVerifyIntegrity(void);

/* The LUD database and its cache */

/* These two also create the cache. If that fails they answer kMirtiInvalidArgument with the session open, so
 * close any handle that is not null. */
NBTAV_EXPORT MirtiStatus ludOpenSession(MirtiSessionHandle** session, bool readOnly);
NBTAV_EXPORT MirtiStatus ludOpenSessionNoCreate(MirtiSessionHandle** session, bool readOnly);

/* Every user may write to the cache. */
NBTAV_EXPORT MirtiStatus ludOpenCacheSession(MirtiSessionHandle** session, bool readOnly);
NBTAV_EXPORT MirtiStatus ludOpenCacheSessionNoCreate(MirtiSessionHandle** session, bool readOnly);

NBTAV_EXPORT MirtiStatus ludGetLastModTime(int* time);
NBTAV_EXPORT MirtiStatus ludCacheGetLastModTime(int* time);

/* The rest take a session of either. */

NBTAV_EXPORT MirtiStatus ludSessionCommit(MirtiSessionHandle* session);
NBTAV_EXPORT MirtiStatus ludSessionRollback(MirtiSessionHandle* session);
NBTAV_EXPORT MirtiStatus ludCloseSession(MirtiSessionHandle* session);

/* A null value removes the entry. */
NBTAV_EXPORT MirtiStatus ludSetDomainData(MirtiSessionHandle* session, int domain, const char* subdomain,
                                          const char* key, const char* value);
NBTAV_EXPORT MirtiStatus ludRemoveDomainData(MirtiSessionHandle* session, int domain, const char* subdomain,
                                             const char* key);
NBTAV_EXPORT MirtiStatus ludGetDomainData(MirtiSessionHandle* session, int domain, const char* subdomain,
                                          const char* key, const char** value);
NBTAV_EXPORT MirtiStatus ludGetDomainDataKeys(MirtiSessionHandle* session, int domain, const char* subdomain,
                                              const char*** keys);
NBTAV_EXPORT MirtiStatus ludGetDomainDataSubdomains(MirtiSessionHandle* session, int domain,
                                                    const char*** subdomains);

#ifdef __cplusplus
}
#endif

#endif
