#include "nbtav/os_utils.h"

#include <sys/utsname.h>

#include <cctype>
#include <ctime>
#include <string_view>
#include <tuple>

#include "platform/settings.h"
#include "util/text/string_utils.h"

namespace IXELUtils::OSUtils {
namespace {

auto fieldsOf(const OSVersion& version) {
    return std::tie(version.major, version.minor, version.patch);
}

}  // namespace

bool GetCurrentOSBitness(OSBitness& bitness) {
    utsname system;
    if (uname(&system) != 0) return false;
    bitness = std::string_view(system.machine) == "i386" ? OSBitness::Bits32 : OSBitness::Bits64;
    return true;
}

bool GetCurrentOSVersion(OSVersion& version) {
    const std::string text = platform::settings::osVersion();
    return std::isdigit(static_cast<unsigned char>(text.front())) &&
           GetOSVersionFromOSVersionString(text, version);
}

bool GetOSVersionFromOSVersionString(const std::string& text, OSVersion& version) {
    std::vector<std::string> fields = StringUtils::SplitStrings(text.c_str(), ".");
    std::erase(fields, "");
    fields.resize(3);
    using StringUtils::UTF8ToInt;
    version = {UTF8ToInt(fields[0]), UTF8ToInt(fields[1]), UTF8ToInt(fields[2])};
    return true;
}

bool GetCurrentOSName(const OSVersion& version, std::string& name) {
    GetOSVersionStringFromOSVersion(version, name);
    name.insert(0, "Mac OS ");
    return true;
}

bool GetOSVersionStringFromOSVersion(const OSVersion& version, std::string& text) {
    text = std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
           std::to_string(version.patch);
    return true;
}

int CompareOSVersion(const OSVersion& a, const OSVersion& b) {
    const auto order = fieldsOf(a) <=> fieldsOf(b);
    return (order > 0) - (order < 0);
}

bool IsOSVersionInRange(const OSVersion& version, const OSVersion& low, const OSVersion& high) {
    return fieldsOf(low) <= fieldsOf(version) && fieldsOf(version) <= fieldsOf(high);
}

bool GetTimeZoneOffset(int32_t& milliseconds) {
    // The UTC reading never claims daylight saving, so mktime takes it for local standard time.
    const time_t now = time(nullptr);
    tm utc{};
    gmtime_r(&now, &utc);
    milliseconds = static_cast<int32_t>(difftime(now, mktime(&utc)) * 1000.0);
    return true;
}

}  // namespace IXELUtils::OSUtils
