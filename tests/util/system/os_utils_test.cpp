#include "nbtav/os_utils.h"

#include "tests/support/scratch_root.h"

namespace IXELUtils {
namespace {

using namespace std::string_literals;
using OSVersion = OSUtils::OSVersion;

TEST(OSUtilsTest, ReadsAndWritesVersions) {
    const std::pair<std::string, const char*> cases[] = {
        {"10.9", "10.9.0"},
        {"1.2.3.4", "1.2.3"},
        {".10..9.", "10.9.0"},
        {"10b.x. -5", "10.0.-5"},
        {"", "0.0.0"},
        {"7\0.8"s, "7.0.0"},
        {"99999999999", "2147483647.0.0"},
    };
    for (const auto& [text, expected] : cases) {
        OSVersion version{1, 1, 1};
        std::string written;
        EXPECT_TRUE(OSUtils::GetOSVersionFromOSVersionString(text, version));
        EXPECT_TRUE(OSUtils::GetOSVersionStringFromOSVersion(version, written));
        EXPECT_EQ(written, expected);
    }
}

TEST(OSUtilsTest, ComparesVersionsAsNumbers) {
    EXPECT_EQ(OSUtils::CompareOSVersion({10, 10, 0}, {10, 9, 5}), 1);
    EXPECT_EQ(OSUtils::CompareOSVersion({9, 99, 99}, {10, 0, 0}), -1);
    EXPECT_EQ(OSUtils::CompareOSVersion({10, 9, 5}, {10, 9, 5}), 0);
    EXPECT_TRUE(OSUtils::IsOSVersionInRange({10, 9, 5}, {10, 9, 5}, {10, 9, 5}));
    EXPECT_FALSE(OSUtils::IsOSVersionInRange({10, 9, 6}, {10, 7, 0}, {10, 9, 5}));
    EXPECT_FALSE(OSUtils::IsOSVersionInRange({10, 8, 0}, {10, 9, 0}, {10, 7, 0}));
}

TEST(OSUtilsTest, NamesTheConfiguredVersion) {
    OSVersion version;
    const test::ScopedVariable configured("NBTAV_OS_VERSION", "10.9.5");
    EXPECT_TRUE(OSUtils::GetCurrentOSVersion(version));
    const test::ScopedVariable nonsense("NBTAV_OS_VERSION", "latest");
    EXPECT_FALSE(OSUtils::GetCurrentOSVersion(version));

    std::string name;
    OSUtils::GetCurrentOSName(version, name);
    EXPECT_EQ(name, "Mac OS 10.9.5");
}

TEST(OSUtilsTest, TimeZoneOffsetLeavesDaylightSavingOut) {
    // Whatever the date, one of the two zones with rules is in its summer.
    const std::pair<const char*, int32_t> cases[] = {
        {"UTC0", 0},
        {"WEST5", -18'000'000},
        {"STD-1DST,M3.5.0,M10.5.0", 3'600'000},
        {"STD-1DST,M10.1.0,M4.1.0", 3'600'000},
    };
    for (const auto& [zone, expected] : cases) {
        const test::ScopedVariable variable("TZ", zone);
        int32_t offset = -1;
        EXPECT_TRUE(OSUtils::GetTimeZoneOffset(offset));
        EXPECT_EQ(offset, expected) << zone;
    }
    tzset();
}

}  // namespace
}  // namespace IXELUtils
