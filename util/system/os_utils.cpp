#include "util/system/os_utils.h"

#include <sys/utsname.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <sstream>
#include <string_view>

#include "platform/settings.h"

namespace IXELUtils {
namespace {

int32_t takeField(std::istream& fields) {
    for (std::string field; std::getline(fields, field, '.');) {
        if (field.empty()) continue;
        return static_cast<int32_t>(
            std::clamp<long long>(strtoll(field.c_str(), nullptr, 10), INT32_MIN, INT32_MAX));
    }
    return 0;
}

}  // namespace

bool OSUtils::GetCurrentOSBitness(OSBitness& bitness) {
    utsname system;
    if (uname(&system) != 0) return false;
    bitness = std::string_view(system.machine) == "i386" ? OSBitness::Bits32 : OSBitness::Bits64;
    return true;
}

bool OSUtils::GetCurrentOSVersion(OSVersion& version) {
    const std::string text = platform::settings::osVersion();
    return std::isdigit(static_cast<unsigned char>(text.front())) &&
           GetOSVersionFromOSVersionString(text, version);
}

bool OSUtils::GetOSVersionFromOSVersionString(const std::string& text, OSVersion& version) {
    std::istringstream fields(text.substr(0, text.find('\0')));
    version = {takeField(fields), takeField(fields), takeField(fields)};
    return true;
}

bool OSUtils::GetCurrentOSName(const OSVersion& version, std::string& name) {
    GetOSVersionStringFromOSVersion(version, name);
    name.insert(0, "Mac OS ");
    return true;
}

bool OSUtils::GetOSVersionStringFromOSVersion(const OSVersion& version, std::string& text) {
    text = std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
           std::to_string(version.patch);
    return true;
}

int OSUtils::CompareOSVersion(const OSVersion& a, const OSVersion& b) {
    return (a > b) - (a < b);
}

bool OSUtils::IsOSVersionInRange(const OSVersion& version, const OSVersion& low, const OSVersion& high) {
    return low <= version && version <= high;
}

bool OSUtils::GetTimeZoneOffset(int32_t& milliseconds) {
    // The UTC reading never claims daylight saving, so mktime takes it for local standard time.
    const time_t now = time(nullptr);
    tm utc{};
    gmtime_r(&now, &utc);
    milliseconds = static_cast<int32_t>(difftime(now, mktime(&utc)) * 1000.0);
    return true;
}

}  // namespace IXELUtils
