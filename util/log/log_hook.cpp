/*
 * Stores the two destinations one after the other, so a message logged meanwhile may meet one new
 * and one old.
 */
#include "util/log/log_hook.h"

namespace IXELUtils {

bool SetLogger(nbtavLogMessageFn logFunction, ixel::AbstractLogger* logger) {
    ixelUtilsLogMessageFnPtr = logFunction;
    ixelUtilsLogger = logger;
    return true;
}

}  // namespace IXELUtils
