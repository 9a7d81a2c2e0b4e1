#ifndef NBTAV_PAYLOAD_DB_H
#define NBTAV_PAYLOAD_DB_H

/* The payload database: the payloads on this machine, their relations and their data. Sessions, statuses and
 * ownership are described in nbtav/store_db.h. */

#include "nbtav/store_db.h"

#ifdef __cplusplus
#include <string>

extern "C" {
#endif

/* What one payload is to another. An ordered pair has one relation at a time. */
typedef int PdbDependencyType;
enum {
    kPdbConflicts = 0,
    kPdbUpgrades = 1,
    kPdbRequires = 2, /* can be recorded, but not listed */
    kPdbRequired = 3,
    kPdbCritical = 4,
    kPdbRecommended = 5,
    kPdbLoadPatch = 6,
    kPdbLoadLangPack = 7
};

/* What the database records. Other installers may also have written 1 or 3. */
typedef int PdbInstallState;
enum { kPdbNotInstalled = 0, kPdbInstalled = 2, kPdbAnyState = 4 /* only for pdbGetPayloads */ };

/* What the disk shows. */
typedef int PdbLocationState;
enum {
    kPdbLocationNone = 0, /* not installed, or no folder is recorded */
    kPdbLocationAsRecorded = 1,
    kPdbLocationMoved = 2,
    kPdbLocationLost = 3, /* deleted, or in the trash */
    kPdbLocationUndetermined = 4
};

/* A NULL column gives a null text or 0. */
typedef struct PdbPayloadStruct {
    const char* payloadID;
    const char* productFamily;
    const char* productName;
    const char* version;
    const char* signature;
    PdbInstallState installState;
    int installTime; /* of the last change of state, in seconds since 1970 */
} PdbPayloadStruct;

/* Sessions. Every commit, the close's included, is followed by mirtBackup. */

NBTAV_EXPORT MirtiStatus pdbOpenSession(MirtiSessionHandle** session, int openFlags);
NBTAV_EXPORT MirtiStatus pdbOpenSessionNoCreate(MirtiSessionHandle** session, int openFlags);
NBTAV_EXPORT MirtiStatus pdbSessionCommit(MirtiSessionHandle* session);
NBTAV_EXPORT MirtiStatus pdbSessionRollback(MirtiSessionHandle* session);
NBTAV_EXPORT MirtiStatus pdbCloseSession(MirtiSessionHandle* session);

/* The file, as mirtGetLastModTime and mirtBackup treat theirs. */

NBTAV_EXPORT MirtiStatus pdbGetLastModTime(int* time);
NBTAV_EXPORT MirtiStatus pdbBackup(void);

/* Payloads */

/* Adds or replaces a payload, as not installed; one that is replaced keeps its relations and data. Either
 * list may be null. */
NBTAV_EXPORT MirtiStatus pdbAddPayload(MirtiSessionHandle* session, const char* payloadID,
                                       const char* productFamily, const char* productName,
                                       const char* version, const char* signature,
                                       const char* const* conflicts, const char* const* upgrades);

/* Removes the payload and those that it upgraded, with their relations and data. */
NBTAV_EXPORT MirtiStatus pdbRemovePayload(MirtiSessionHandle* session, const char* payloadID);

NBTAV_EXPORT MirtiStatus pdbGetPayload(MirtiSessionHandle* session, const char* payloadID,
                                       PdbPayloadStruct* payload);

/* Ordered by install time. */
NBTAV_EXPORT MirtiStatus pdbGetPayloads(MirtiSessionHandle* session, PdbInstallState state,
                                        const char*** payloadIDs);

/* Takes kPdbNotInstalled or kPdbInstalled. The latter answers kMirtiConflict while a payload that conflicts
 * with this one is recorded, in whatever state, and otherwise also records who upgrades whom. */
NBTAV_EXPORT MirtiStatus pdbSetInstallState(MirtiSessionHandle* session, const char* payloadID,
                                            PdbInstallState state);

/* The state is kPdbNotInstalled after a failed query. */
NBTAV_EXPORT MirtiStatus pdbGetInstallState(MirtiSessionHandle* session, const char* payloadID,
                                            PdbInstallState* state);

/* Relations. The first payload must be recorded, the other need not be. */

NBTAV_EXPORT MirtiStatus pdbAddPayloadDependency(MirtiSessionHandle* session, const char* payloadID,
                                                 PdbDependencyType type, const char* otherID);

/* A null `otherID` stands for every payload. */
NBTAV_EXPORT MirtiStatus pdbRemovePayloadDependency(MirtiSessionHandle* session, const char* payloadID,
                                                    PdbDependencyType type, const char* otherID);

/* The payloads towards which this one has the relation, and those that have it towards this one. */
NBTAV_EXPORT MirtiStatus pdbGetPayloadDependency(MirtiSessionHandle* session, const char* payloadID,
                                                 PdbDependencyType type, const char*** otherIDs);
NBTAV_EXPORT MirtiStatus pdbGetPayloadDependencyReverse(MirtiSessionHandle* session, const char* payloadID,
                                                        PdbDependencyType type, const char*** otherIDs);

/* Pairs of payload and other payload. */
NBTAV_EXPORT MirtiStatus pdbGetPayloadDependencyKeysAndValues(MirtiSessionHandle* session,
                                                              PdbDependencyType type, const char*** pairs);

/* Upgrades that have taken place */

NBTAV_EXPORT MirtiStatus pdbAddUpgradedPayloads(MirtiSessionHandle* session, const char* upgradedID,
                                                const char* upgradingID);
NBTAV_EXPORT MirtiStatus pdbRemoveUpgradePayloads(MirtiSessionHandle* session, const char* upgradingID);

/* Pairs of upgraded and upgrading payload. */
NBTAV_EXPORT MirtiStatus pdbGetUpgradedPayloadsKeysAndValues(MirtiSessionHandle* session,
                                                             const char*** pairs);

/* Data of a recorded payload */

/* A null value removes the entry. */
NBTAV_EXPORT MirtiStatus pdbSetPayloadData(MirtiSessionHandle* session, const char* payloadID, int domain,
                                           const char* key, const char* value);
NBTAV_EXPORT MirtiStatus pdbRemovePayloadData(MirtiSessionHandle* session, const char* payloadID, int domain,
                                              const char* key);

/* Takes the domains 0 to 5. */
NBTAV_EXPORT MirtiStatus pdbRemovePayloadDomainData(MirtiSessionHandle* session, const char* payloadID,
                                                    int domain);

NBTAV_EXPORT MirtiStatus pdbGetPayloadData(MirtiSessionHandle* session, const char* payloadID, int domain,
                                           const char* key, const char** value);
NBTAV_EXPORT MirtiStatus pdbGetPayloadDataKeys(MirtiSessionHandle* session, const char* payloadID, int domain,
                                               const char*** keys);
NBTAV_EXPORT MirtiStatus pdbGetPayloadDataKeysAndValues(MirtiSessionHandle* session, const char* payloadID,
                                                        int domain, const char*** pairs);

/* User actions: triples of product, actor and time. Each call of the setter adds one. */

NBTAV_EXPORT MirtiStatus pdbSetUserAction(MirtiSessionHandle* session, const char* productID,
                                          const char* actor);
NBTAV_EXPORT MirtiStatus pdbRemoveUserAction(MirtiSessionHandle* session, const char* productID);
NBTAV_EXPORT MirtiStatus pdbGetUserAction(MirtiSessionHandle* session, const char*** triples);
NBTAV_EXPORT MirtiStatus pdbGetUserActionForProductID(MirtiSessionHandle* session, const char* productID,
                                                      const char*** triples);

/* Where payloads are */

/* Checks the payload's data "INSTALLDIR" against "KeyFolder" (a path that starts with "[INSTALLDIR]") and
 * "KeyFolderAlias" (that folder's alias data). `folder` is the new place of a moved payload, else the
 * recorded one, else null. A lost payload answers kMirtiNotFound. `update` records a new place. */
NBTAV_EXPORT MirtiStatus pdbGetSetInstalledPayloadState(MirtiSessionHandle* session, const char* payloadID,
                                                        PdbLocationState* state, const char** folder,
                                                        bool update);

/* The same without updating, and only for a payload that is recorded as installed. */
NBTAV_EXPORT MirtiStatus pdbGetInstalledPayloadState(MirtiSessionHandle* session, const char* payloadID,
                                                     PdbLocationState* state, const char** folder);

/* Whether some payload of the channel is on the disk and none is lost. The status is that of the last payload
 * examined, so it can be kMirtiNotFound although `canApply` is true. */
NBTAV_EXPORT MirtiStatus pdbCanApplyUpdateForInventory(MirtiSessionHandle* session, const char* channelID,
                                                       bool* canApply);

/* The executable of a payload, or of the application that "IDENTIFIER[,VERSION[,EXTENSION]]" describes.
 * `*size` holds the size of `buffer`, which may be null, and receives the path's length. A path that does not
 * fit is cut and still a success. */
NBTAV_EXPORT MirtiStatus pdbGetAppLaunchPath(const char* payloadID, char* buffer, unsigned* size);

#ifdef __cplusplus
/* A text that finds an existing file or folder again after it has moved on its volume. */
NBTAV_EXPORT bool pdbGetAliasDataForFile(const std::string& path, std::string& aliasData);
}
#endif

#endif
