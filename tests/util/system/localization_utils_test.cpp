#include "nbtav/localization_utils.h"

#include <set>

#include "tests/support/scratch_root.h"

namespace IXELUtils {
namespace {

TEST(LocalizationTest, TableHoldsEverySpellingOfEveryCode) {
    std::set<std::string> codes;
    for (const auto& [key, code] : GetKelvoLanguageConversionTable()) {
        codes.insert(code);
    }
    EXPECT_EQ(GetKelvoLanguageConversionTable().size(), 107u);
    EXPECT_EQ(codes.size(), 27u);
}

TEST(LocalizationTest, ConvertsTags) {
    const std::pair<const char*, const char*> cases[] = {
        {"cs", "cs_CZ"},      {"EN", "en_US"},          {"EN-GB", "en_GB"},      {"en-AU", "en_US"},
        {"pt-PT", "pt_BR"},   {"fr_CA.UTF-8", "fr_CA"}, {"es-419", "es_ES"},     {"zh-Hans", "zh_CN"},
        {"zh-Hant", "zh_TW"}, {"zh-Hant-HK", "zh_TW"},  {"zh-Hans-SG", "zh_CN"}, {"zh_HK", "zh_TW"},
        {"zh_hk", "zh_CN"},   {"ZH-HK", "zh_TW"},       {"fil", nullptr},        {"KOK-IN", nullptr},
        {"he-IL", nullptr},   {"e", nullptr},           {"", nullptr},
    };
    for (const auto& [tag, expected] : cases) {
        std::string code = "untouched";
        EXPECT_EQ(Convert1766ToKelvoLanguage(tag, code), expected != nullptr) << tag;
        EXPECT_EQ(code, expected ? expected : "untouched") << tag;
    }
}

TEST(LocalizationTest, PicksTheFirstPreferredLanguageThatHasACode) {
    const struct {
        const char *language, *all, *lang, *incoming, *expected;
    } cases[] = {
        {"", "", "de_DE.UTF-8", "ja_JP", "de_DE"},  {"", "sv_SE@euro", "de_DE", "", "sv_SE"},
        {"", "C.UTF-8", "de_DE", "ja_JP", "ja_JP"}, {"fil_PH::it:ar", "", "de_DE", "", "it_IT"},
        {"is", "", "de_AT", "", "de_DE"},           {"", "", "he_IL.UTF-8", "", "en_IL"},
        {"", "", "ar_EG.UTF-8", "", "en_AE"},       {"AR:de", "", "ar_MA.UTF-8", "", "fr_MA"},
        {"is", "", "", "ja_JP", "ja_JP"},           {"", "", "", "", "en_US"},
    };
    const test::ScopedVariable messages("LC_MESSAGES", std::nullopt);
    for (const auto& each : cases) {
        const test::ScopedVariable language("LANGUAGE", each.language), all("LC_ALL", each.all),
            lang("LANG", each.lang);
        std::string code = each.incoming;
        EXPECT_TRUE(LocalizationUtils::GetOSLocale(code));
        EXPECT_EQ(code, each.expected) << each.language << '|' << each.all << '|' << each.lang;
    }
}

}  // namespace
}  // namespace IXELUtils
