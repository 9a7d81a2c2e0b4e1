#ifndef NBTAV_LOG_H
#define NBTAV_LOG_H

#include "nbtav/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The host's log function. `level` is 10 (trace), 20 (debug), 30 (info), 40 (warn), 50 (error) or 60 (fatal);
 * `format` is a printf format and its arguments follow it. Called from several threads at once. */
typedef void (*nbtavLogMessageFn)(int level, const char* module, const char* component, const char* reserved1,
                                  const char* reserved2, const char* format, ...);

/* The function last given to nbtavCreateSession. Nothing is logged while it is null. */
NBTAV_EXPORT extern nbtavLogMessageFn kLogMessageFnPtr;

/* "NBTAV", the `module` of the installer's messages. */
NBTAV_EXPORT extern const char* kModuleName;

#ifdef __cplusplus
}
#endif

#endif
