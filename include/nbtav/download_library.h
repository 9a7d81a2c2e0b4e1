#ifndef NBTAV_DOWNLOAD_LIBRARY_H
#define NBTAV_DOWNLOAD_LIBRARY_H

#include "nbtav/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The download engine is started for the first download that needs it and released after the last. These two
 * show its state. They are for reading only, and change on the library's threads while a workflow runs. */

/* Null while the engine is not started. */
NBTAV_EXPORT extern const struct DAVLibrary* davLibRef;

/* The number of package and file downloads that hold the engine. */
NBTAV_EXPORT extern int numberOfDAVLibraryReference;

#ifdef __cplusplus
}
#endif

#endif
