/* nbtav: downloads, installs, updates, repairs, uninstalls and launches desktop products.
 *
 * A host opens a session, starts a workflow with a request and follows it through a progress callback until
 * the final one. A workflow may wait for the host on the way, without a time limit: the host has the cause
 * mended and retries, or cancels. Terminating the session instead cancels the workflow. With <semaphore.h>,
 * <stdio.h> and <stdlib.h>:
 *
 *     static sem_t finished;
 *     static nbtavStatus outcome;
 *
 *     static void onProgress(nbtavProgressInfo* info) {
 *         if (info->state == NBTAV_STATE_WAITING) {
 *             fprintf(stderr, "waiting: status %u %s\n", info->status, info->message);
 *             nbtavControlProgress(info->sessionId, NBTAV_CONTROL_CANCEL, "");
 *         } else if (info->state != NBTAV_STATE_RUNNING) {
 *             outcome = info->status;
 *             sem_post(&finished);
 *         }
 *     }
 *
 *     static nbtavStatus install(const char* request) {
 *         char* session;
 *         nbtavStatus status = nbtavCreateSession(&session, NULL, NBTAV_USER_MODE_DEFAULT);
 *         if (status != NBTAV_OK) return status;
 *         sem_init(&finished, 0, 0);
 *         status = nbtavInstallProduct(session, request, onProgress);
 *         if (status == NBTAV_OK) {
 *             while (sem_wait(&finished) != 0) continue;
 *             status = outcome;
 *         }
 *         nbtavTerminateSession(session);
 *         free(session);
 *         return status;
 *     }
 *
 * Requests. A request is an XML text of at most 1 MiB (1048576 bytes); a longer one is a bad request. An
 * element outside RequestInfo that the library does not know is ignored, with a warning in the log:
 *
 *     <DriverInfo>
 *       <ProductInfo>
 *         <SapCode>GRTR</SapCode>
 *         <ZarnexVersion>1.0</ZarnexVersion>     or BaseVersion: whichever version of that base is installed
 *         <Platform>osx10-64</Platform>
 *         <EsdDirectory>/media/x</EsdDirectory>  optional: a folder with Application.json and the archives
 *         <Dependencies>                         optional
 *           <Dependency>the same elements for another product</Dependency>
 *         </Dependencies>
 *       </ProductInfo>
 *       <RequestInfo>                            optional: installDir, installLanguage, ProxyUserName,
 *         <installDir>/apps</installDir>         ProxyPassword, PackageServiceURL and other properties
 *       </RequestInfo>
 *     </DriverInfo>
 *
 * Statuses. nbtav/status.h explains every one. Any function that takes a session answers
 * NBTAV_ERROR_INVALID_ARGUMENT to a null argument or a bad request, NBTAV_ERROR_UNKNOWN_SESSION to a wrong
 * id, and NBTAV_ERROR_UNEXPECTED when nothing else fits. No function throws.
 *
 * Ownership. Texts are UTF-8 and are borrowed only until the call returns. The session id is the one thing
 * that the host must free.
 *
 * Threads. Any thread may call any function. The progress callback runs on a thread of the library and may
 * cancel, retry, query and launch; starting a workflow or terminating the session from there is refused with
 * NBTAV_ERROR_UNEXPECTED. The log function must not call the library at all. */
#ifndef NBTAV_NBTAV_H
#define NBTAV_NBTAV_H

#include "nbtav/export.h"
#include "nbtav/log.h"
#include "nbtav/progress.h"
#include "nbtav/status.h"

#ifdef __cplusplus
namespace ixel {
class AbstractLogger; /* nbtav/abstract_logger.h */
}
typedef ixel::AbstractLogger nbtavAbstractLogger;
extern "C" {
#else
typedef struct nbtavAbstractLogger nbtavAbstractLogger;
#endif

/* Decides the install language of a request that names none, and is handed on to a product's uninstaller. Any
 * other value acts like the default. */
typedef int nbtavUserMode;
enum {
    NBTAV_USER_MODE_DEFAULT = 0,        /* en_US */
    NBTAV_USER_MODE_SYSTEM_LANGUAGE = 1 /* the user's locale */
};

/* Any other value is accepted and does nothing. */
typedef int nbtavControlProgressEnum;
enum { NBTAV_CONTROL_CANCEL = 2, NBTAV_CONTROL_RETRY = 3 };

/* Sessions */

/* A machine has one session at a time: while another exists, in any process, this fails with
 * NBTAV_ERROR_ENGINE_LOCKED. `*outSessionId` receives a text to release with free(), or null on failure.
 * `logFn` may be null; it replaces the process's log function even when the call fails. */
NBTAV_EXPORT nbtavStatus nbtavCreateSession(char** outSessionId, nbtavLogMessageFn logFn, nbtavUserMode mode);

/* Waits until a running workflow has ended and its final callback has returned; cancel first to stop sooner.
 * A workflow that waits for the host, now or later, is cancelled, and the `message` of its final record says
 * which wait the end of the session ended. No thread of the session outlives this call. */
NBTAV_EXPORT nbtavStatus nbtavTerminateSession(const char* sessionId);

/* For C++ hosts: the logger that receives the details of package downloads. It needs no session, and must
 * outlive every download. Null gives NBTAV_ERROR_UNEXPECTED. */
NBTAV_EXPORT nbtavStatus nbtavSetLogger(nbtavAbstractLogger* logger);

/* Workflows
 *
 * These return once the workflow has started. After NBTAV_OK it makes exactly one final callback, whose state
 * is complete, cancelled or failed; after any other status it makes none. A session runs one workflow at a
 * time: a call waits for the previous one the way nbtavTerminateSession does.
 *
 * Nothing is rolled back after a failure or a cancel. The packages that are in place stay recorded, and the
 * same request carries on from them. */

/* Installs the product and its dependencies, from their EsdDirectory if the product has one and from the
 * package service otherwise. Where another version or build of the same base version is installed it is
 * replaced; where only the language is new it is added. The install directory becomes the process's working
 * directory. */
NBTAV_EXPORT nbtavStatus nbtavInstallProduct(const char* sessionId, const char* request,
                                             nbtavProgressCallback callback);

/* The same, but only from an EsdDirectory and only over an installed version of the same base version. */
NBTAV_EXPORT nbtavStatus nbtavInstallUpdate(const char* sessionId, const char* request,
                                            nbtavProgressCallback callback);

/* Removes the product, and those of its dependencies that no other product needs. The request names neither
 * dependencies nor an EsdDirectory. A file or folder of the product that cannot be removed, other than one
 * that is gone, fails it with the machine's status (116, 120 or 121); what is left stays recorded, and the
 * same request finishes the work once the fault is mended. */
NBTAV_EXPORT nbtavStatus nbtavUnInstallProduct(const char* sessionId, const char* request,
                                               nbtavProgressCallback callback);

/* Runs the stored repair commands of the product and its dependencies. It restores no files: installing again
 * from an EsdDirectory does. */
NBTAV_EXPORT nbtavStatus nbtavRepairProduct(const char* sessionId, const char* request,
                                            nbtavProgressCallback callback);

/* Fills each product's EsdDirectory, which must exist, for a later install without a network. */
NBTAV_EXPORT nbtavStatus nbtavDownloadProduct(const char* sessionId, const char* request,
                                              nbtavProgressCallback callback);

/* Cancel returns when no package is being worked on any more; it is ignored once the last package is done.
 * Retry answers NBTAV_STATE_WAITING, after taking over the RequestInfo of `request` (new proxy credentials,
 * say) except for the install directory and language. `request` may be empty, but not null. */
NBTAV_EXPORT nbtavStatus nbtavControlProgress(const char* sessionId, nbtavControlProgressEnum control,
                                              const char* request);

/* Installed products. These answer at once, also while a workflow runs. */

/* `*outInstalled` becomes 1 or 0. */
NBTAV_EXPORT nbtavStatus nbtavGetProductInstallStatus(const char* sessionId, const char* query,
                                                      int* outInstalled);

/* Starts the product's program as the console user, and does not wait for it. `reserved` is not used. */
NBTAV_EXPORT nbtavStatus nbtavLaunchProduct(const char* sessionId, const char* query, char*** reserved);

#ifdef __cplusplus
}
#endif

#endif
