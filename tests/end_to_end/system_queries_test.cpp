#include <gtest/gtest.h>

#include "nbtav/localization_utils.h"
#include "nbtav/os_utils.h"
#include "tests/support/scratch_root.h"

namespace IXELUtils {
namespace {

TEST(SystemQueries, AHostCanAskForTheLanguage) {
    const test::ScopedVariable languages("LANGUAGE", "xx:de_AT");
    std::string code;
    EXPECT_TRUE(LocalizationUtils::GetOSLocale(code));
    EXPECT_EQ(code, "de_DE");
    EXPECT_TRUE(Convert1766ToKelvoLanguage("FR-ca", code));
    EXPECT_EQ(code, GetKelvoLanguageConversionTable().at("fr_CA"));
}

TEST(SystemQueries, AHostCanAskAboutTheSystem) {
    using namespace OSUtils;
    const test::ScopedVariable configured("NBTAV_OS_VERSION", "10.9.5");
    OSVersion current, oldest;
    ASSERT_TRUE(GetCurrentOSVersion(current) && GetOSVersionFromOSVersionString("10.7", oldest));
    EXPECT_EQ(CompareOSVersion(current, oldest), 1);
    EXPECT_TRUE(IsOSVersionInRange(current, oldest, current));

    std::string name, text;
    EXPECT_TRUE(GetCurrentOSName(current, name) && GetOSVersionStringFromOSVersion(oldest, text));
    EXPECT_EQ(name + ", " + text, "Mac OS 10.9.5, 10.7.0");

    OSBitness bitness{};
    int32_t offset = 0;
    EXPECT_TRUE(GetCurrentOSBitness(bitness) && GetTimeZoneOffset(offset));
    EXPECT_EQ(bitness, OSBitness::Bits64);
}

}  // namespace
}  // namespace IXELUtils
