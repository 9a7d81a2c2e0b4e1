#pragma once

#include <compare>
#include <cstdint>
#include <string>

namespace IXELUtils {

// What the installer asks about the operating system. Only the two queries that say so can fail.
class OSUtils {
public:
    struct OSVersion {
        int32_t major = 0;
        int32_t minor = 0;
        int32_t patch = 0;

        auto operator<=>(const OSVersion&) const = default;
    };

    enum class OSBitness { Bits32 = 32, Bits64 = 64 };

    OSUtils() = delete;

    // False when the system does not answer.
    static bool GetCurrentOSBitness(OSBitness& bitness);

    // The configured version. False when that does not begin with a number.
    static bool GetCurrentOSVersion(OSVersion& version);

    // Empty fields are skipped; a missing field, or one without a leading number, is 0.
    static bool GetOSVersionFromOSVersionString(const std::string& text, OSVersion& version);

    // "Mac OS 10.15.0".
    static bool GetCurrentOSName(const OSVersion& version, std::string& name);

    // "10.15.0".
    static bool GetOSVersionStringFromOSVersion(const OSVersion& version, std::string& text);

    // -1, 0 or 1.
    static int CompareOSVersion(const OSVersion& a, const OSVersion& b);

    // Both bounds are included.
    static bool IsOSVersionInRange(const OSVersion& version, const OSVersion& low, const OSVersion& high);

    // How far local standard time is ahead of UTC; daylight saving is left out.
    static bool GetTimeZoneOffset(int32_t& milliseconds);
};

}  // namespace IXELUtils
