#ifndef NBTAV_PROGRESS_H
#define NBTAV_PROGRESS_H

#include <stdint.h>

#include "nbtav/status.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The `state` of a progress record. Complete, cancelled and failed end the workflow. */
enum {
    NBTAV_STATE_IDLE = 0,
    NBTAV_STATE_RUNNING = 1,
    NBTAV_STATE_COMPLETE = 2,
    NBTAV_STATE_CANCELLED = 4,
    NBTAV_STATE_FAILED = 8,

    /* A package waits, without a time limit, until the host retries or cancels; `status` says why. The other
     * packages go on meanwhile, but no running report follows before the host has answered. */
    NBTAV_STATE_WAITING = 16
};

/* A percent is -1 for a step that the package does not take or has not begun. */
typedef struct nbtavPackageProgressInfo {
    const char* packageName;
    const char* packageVersion;
    uint64_t extractSize; /* in bytes */
    float downloadPercent;
    float extractPercent;
    float installPercent;
    nbtavStatus status; /* of its last step that has one other than NBTAV_OK */
    char* message;      /* never null */
} nbtavPackageProgressInfo;

/* Percents lie within 0 to 100 and never fall. Rates are in KiB per second. */
typedef struct nbtavProgressInfo {
    const char* sessionId;
    int state;
    nbtavStatus status;
    float overallPercent;
    float downloadPercent;
    float installPercent; /* also of uninstalling and repairing */
    float downloadRate;
    float extractRate;
    uint64_t downloadedBytes;
    float elapsedSeconds;
    uint32_t packageCount;
    nbtavPackageProgressInfo* packages;
    const char* message; /* the details of an error; never null */
} nbtavProgressInfo;

/* Called on a thread of the library, one call at a time: at most once a second while the workflow runs, and
 * at once when it waits or ends. The record and all it points to live only until the call returns. */
typedef void (*nbtavProgressCallback)(nbtavProgressInfo* info);

#ifdef __cplusplus
}
#endif

#endif
