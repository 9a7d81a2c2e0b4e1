#ifndef NBTAV_OS_UTILS_H
#define NBTAV_OS_UTILS_H

#include <cstdint>
#include <string>

#include "nbtav/export.h"

// For C++ hosts: what the installer asks about the operating system. Any thread may call, and only the two
// queries that say so can fail.
namespace IXELUtils::OSUtils {

struct OSVersion {
    int32_t major = 0;
    int32_t minor = 0;
    int32_t patch = 0;
};

enum class OSBitness { Bits32 = 32, Bits64 = 64 };

// False when the system does not answer.
NBTAV_EXPORT bool GetCurrentOSBitness(OSBitness& bitness);

// The configured version. False when that does not begin with a number.
NBTAV_EXPORT bool GetCurrentOSVersion(OSVersion& version);

// Empty fields are skipped; a missing field, or one without a leading number, is 0.
NBTAV_EXPORT bool GetOSVersionFromOSVersionString(const std::string& text, OSVersion& version);

// "Mac OS 10.15.0".
NBTAV_EXPORT bool GetCurrentOSName(const OSVersion& version, std::string& name);

// "10.15.0".
NBTAV_EXPORT bool GetOSVersionStringFromOSVersion(const OSVersion& version, std::string& text);

// -1, 0 or 1.
NBTAV_EXPORT int CompareOSVersion(const OSVersion& a, const OSVersion& b);

// Both bounds are included.
NBTAV_EXPORT bool IsOSVersionInRange(const OSVersion& version, const OSVersion& low, const OSVersion& high);

// How far local standard time is ahead of UTC; daylight saving is left out.
NBTAV_EXPORT bool GetTimeZoneOffset(int32_t& milliseconds);

}  // namespace IXELUtils::OSUtils

#endif
