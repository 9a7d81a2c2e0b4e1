#ifndef NBTAV_STORE_DB_H
#define NBTAV_STORE_DB_H

/* What the five databases that are shared with the older installer have in common. They lie in
 * "Library/Application Support/Kelvo" below the machine root:
 *
 *     payload  mirt/pdb.db               nbtav/payload_db.h
 *     media    mirt/Media_db.db          nbtav/media_db.h
 *     mirt     mirt/mirt.db              nbtav/lud_db.h
 *     LUD      Kelvo LUD/lud.db          nbtav/lud_db.h
 *     cache    Kelvo LUD/cache/cache.db  nbtav/lud_db.h
 *
 * Sessions: a session is one connection, used by one thread at a time. Opening creates what is missing (a
 * folder only for root) and upgrades an older file where it can; the "NoCreate" forms answer kMirtiNotFound
 * for a missing file. The handle is null after a failed open.
 *
 * Writes: the first one starts a transaction that lasts until a commit, a rollback or the close. Closing
 * commits and always frees the handle; if it answers a failure, the pending writes are lost. A failure that
 * takes earlier writes with it, as a full disk can, is answered again by the commit, which stores nothing.
 *
 * Ownership: every text, list and record array handed out belongs to the session and lives until it closes.
 * A list ends with a null entry and is empty, not null, after a failed query. Rows of several columns follow
 * each other in one list, which a NULL column therefore cuts short. A single text is null if there is no row
 * or the value is NULL.
 *
 * Pointer arguments are required unless a function says otherwise. */

#include <stdbool.h>

#include "nbtav/export.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef int MirtiStatus;
enum {
    kMirtiCopyFailed = -16,
    kMirtiSuccess = 0,
    kMirtiFailure = 1,       /* an upgrade failed, or a path is not the file or folder that it should be */
    kMirtiCopyCancelled = 2, /* reaches a host as kMirtiCancelled */
    kMirtiOutOfMemory = 3,
    kMirtiIOError = 4, /* also: the disk is full, or the file is damaged or no database */
    kMirtiMissing = 5, /* a schema version, or a database of which only the backup is left */
    kMirtiConstraint = 6,
    kMirtiNotFound = 8,
    kMirtiInvalidArgument = 10,
    kMirtiNoAccess = 11, /* also: a write in a read-only session, or a read-only open of a missing file */
    kMirtiDatabaseError = 12,
    kMirtiTooNew = 13, /* the file needs a newer library */
    kMirtiBusy = 14,   /* another session held the file for two seconds */
    kMirtiConflict = 16,
    kMirtiCancelled = 18
};

/* Open flags are SQLite's. These are the usual two. */
enum { kMirtiOpenReadOnly = 1, kMirtiOpenReadWrite = 6 };

typedef struct MirtiSessionHandle MirtiSessionHandle;

/* `percent` runs from 0 to 100. Any answer but 0 cancels. */
typedef int (*MirtiProgressCallback)(double percent);

/* The schemas: for each database its versions from 1 on, and for each version the statements that lead to it
 * from the one before. Every array ends with a null pointer. */
NBTAV_EXPORT extern const char* const* const gMirtSchemas[];
NBTAV_EXPORT extern const char* const gMirtSchema_v1[];
NBTAV_EXPORT extern const char* const gMirtSchema_v2[];

NBTAV_EXPORT extern const char* const* const gLudSchemas[];
NBTAV_EXPORT extern const char* const gLudSchema_v1[];
NBTAV_EXPORT extern const char* const gLudSchema_v2[];

NBTAV_EXPORT extern const char* const* const gVrSchemas[]; /* the cache */
NBTAV_EXPORT extern const char* const gVrSchema_v1[];
NBTAV_EXPORT extern const char* const gVrSchema_v2[];

NBTAV_EXPORT extern const char* const* const gPdbSchemas[];
NBTAV_EXPORT extern const char* const gpdbSchema_v1[];

NBTAV_EXPORT extern const char* const* const gMdbSchemas[];
NBTAV_EXPORT extern const char* const gmediadbSchema_v1[];
NBTAV_EXPORT extern const char* const gmediadbSchema_v2[];
NBTAV_EXPORT extern const char* const gmediadbSchema_v3[];

#ifdef __cplusplus
}
#endif

#endif
