#ifndef NBTAV_MEDIA_DB_H
#define NBTAV_MEDIA_DB_H

/* The media database: the products and payloads that installation media hold. Each medium carries a
 * "Media_db.db", and the local one gathers them. Sessions, statuses and ownership are described in
 * nbtav/store_db.h. In a record, a NULL column gives a null text. */

#include "nbtav/store_db.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct MdbProductStruct {
    const char* ProductID;
    const char* group_name;
    const char* group_family;
    const char* display_name;
} MdbProductStruct;

typedef struct MdbPayloadStruct {
    const char* PayloadID;
    const char* payload_name;
    const char* payload_family;
    const char* payload_version;
    const char* payload_type;
} MdbPayloadStruct;

typedef struct MdbDependencyStruct {
    const char* PayloadID;
    const char* PayloadIDb;
    const char* product_family;
    const char* product_name;
    const char* type;
    const char* version;
} MdbDependencyStruct;

/* Sessions. A local file that is created here has no tables until the first merge. */

NBTAV_EXPORT MirtiStatus mdbOpenSession(MirtiSessionHandle** session, int openFlags);
NBTAV_EXPORT MirtiStatus mdbOpenSessionNoCreate(MirtiSessionHandle** session, int openFlags);

/* Opens or creates the file in an existing folder, whose rights stay as they are. `loadSchema` upgrades it.
 */
NBTAV_EXPORT MirtiStatus mdbOpenSessionWithPath(MirtiSessionHandle** session, const char* folder,
                                                bool loadSchema);

NBTAV_EXPORT MirtiStatus mdbSessionCommit(MirtiSessionHandle* session);
NBTAV_EXPORT MirtiStatus mdbSessionRollback(MirtiSessionHandle* session);
NBTAV_EXPORT MirtiStatus mdbCloseSession(MirtiSessionHandle* session);

/* Products */

NBTAV_EXPORT MirtiStatus mdbGetProductIDList(MirtiSessionHandle* session, const char*** productIDs);
NBTAV_EXPORT MirtiStatus mdbGetProduct(MirtiSessionHandle* session, const char* productID,
                                       MdbProductStruct* product);
NBTAV_EXPORT MirtiStatus mdbGetProductPayloads(MirtiSessionHandle* session, const char* productID,
                                               const char*** payloadIDs);
NBTAV_EXPORT MirtiStatus mdbGetBrandingData(MirtiSessionHandle* session, const char* productID,
                                            const char* resourceType, const char** data);

/* The version of the deployment engine that a product needs, "5" unless it names one. A null `productID`
 * stands for the first product. */
NBTAV_EXPORT MirtiStatus mdbGetPXVersion(MirtiSessionHandle* session, const char** version,
                                         const char* productID);

/* Payloads */

NBTAV_EXPORT MirtiStatus mdbGetPayloads(MirtiSessionHandle* session, const char*** payloadIDs);
NBTAV_EXPORT MirtiStatus mdbGetPayload(MirtiSessionHandle* session, const char* payloadID,
                                       MdbPayloadStruct* payload);
NBTAV_EXPORT MirtiStatus mdbGetPayloadProducts(MirtiSessionHandle* session, const char* payloadID,
                                               const char*** productIDs);
NBTAV_EXPORT MirtiStatus mdbGetPayloadData(MirtiSessionHandle* session, const char* payloadID, int domain,
                                           const char* key, const char** value);

/* The payloads whose data has this value. */
NBTAV_EXPORT MirtiStatus mdbGetPayloadIDList(MirtiSessionHandle* session, int domain, const char* key,
                                             const char* value, const char*** payloadIDs);

/* The payloads of an update channel, less the patches. */
NBTAV_EXPORT MirtiStatus mdbGetPayloadsForInventory(MirtiSessionHandle* session, const char* channelID,
                                                    const char*** payloadIDs);

/* Dependencies of a payload */

/* Pairs of other payload and type. */
NBTAV_EXPORT MirtiStatus mdbGetDependencyData(MirtiSessionHandle* session, const char* payloadID,
                                              const char*** pairs);

/* An array that ends with a record of null texts. */
NBTAV_EXPORT MirtiStatus mdbGetDependencyDataEx(MirtiSessionHandle* session, const char* payloadID,
                                                MdbDependencyStruct** dependencies);

NBTAV_EXPORT MirtiStatus mdbGetDependencyPayloadListOfType(MirtiSessionHandle* session, const char* payloadID,
                                                           const char* type, const char*** otherIDs);

/* Licence texts */

NBTAV_EXPORT MirtiStatus mdbGetEulaLanguageList(MirtiSessionHandle* session, const char* productID,
                                                const char*** languages);

/* In Base64. */
NBTAV_EXPORT MirtiStatus mdbGetEulaData(MirtiSessionHandle* session, const char* productID,
                                        const char* language, const char** text);

/* As plain text. Unlike the two above, it does not find the texts of version 1 media. */
NBTAV_EXPORT MirtiStatus mdbGetEulaDataRaw(MirtiSessionHandle* session, const char* productID,
                                           const char* language, const char** text);

/* Media */

/* The content of "payloads/setup.xml" below `mediaRoot`. */
NBTAV_EXPORT MirtiStatus GetSetupManifest(MirtiSessionHandle* session, const char* mediaRoot,
                                          char** manifest);

/* Merges the "Media_db.db" in `folder` into the local one, replacing rows of the same key. A cancel changes
 * nothing; any other failure keeps the rows merged before it. `progress` may be null. Unless it cancels at
 * its first call, it is called a last time with 100 whatever the result. */
NBTAV_EXPORT MirtiStatus UpdateLocalMediaDB(const char* folder, MirtiProgressCallback progress);

/* Removes from the local database the products that the payload database does not record, with the payloads
 * and licence texts that only they need. Removes nothing if either database cannot be read. */
NBTAV_EXPORT MirtiStatus mdbPerformCleanup(void);

#ifdef __cplusplus
}
#endif

#endif
