#include "nbtav/localization_utils.h"

#include <array>

#include "platform/user_locale.h"
#include "util/text/string_utils.h"

namespace {

// The codes that a bare language stands for.
constexpr std::array kDefaultCodes = {
    "cs_CZ", "da_DK", "de_DE", "el_GR", "en_US", "es_ES", "fi_FI", "fr_FR", "hu_HU", "it_IT", "ja_JP",
    "ko_KR", "nb_NO", "nl_NL", "pl_PL", "pt_BR", "ro_RO", "ru_RU", "sv_SE", "tr_TR", "uk_UA", "zh_CN",
};

constexpr std::array kRegionalCodes = {"en_GB", "es_LA", "es_NA", "fr_CA", "zh_TW"};

constexpr size_t kLanguageLength = 2;
constexpr size_t kCodeLength = 5;
constexpr const char* kTraditionalChinese = "zh-Hant";

std::map<std::string, std::string> makeConversionTable() {
    std::map<std::string, std::string> table = {
        {"zh-Hans", "zh_CN"}, {kTraditionalChinese, "zh_TW"}, {"zh-hk", "zh_TW"}, {"zh_HK", "zh_TW"}};

    const auto addSpellings = [&](const std::string& code) {
        std::string key = StringUtils::ToLower(code);
        table[code] = table[key] = code;
        key[kLanguageLength] = '-';
        table[key] = code;
    };
    for (const std::string code : kDefaultCodes) {
        addSpellings(code);
        table[code.substr(0, kLanguageLength)] = code;
    }
    for (const char* code : kRegionalCodes) {
        addSpellings(code);
    }
    return table;
}

bool lookUp(const std::string& key, std::string& code) {
    const auto& table = GetKelvoLanguageConversionTable();
    const auto found = table.find(key);
    if (found == table.end()) return false;
    code = found->second;
    return true;
}

// Arabic is served in French in the Maghreb and in English elsewhere.
const char* codeForArabic() {
    const std::string locale = StringUtils::ToLower(platform::currentLocale());
    return locale == "ar_dz" || locale == "ar_tn" || locale == "ar_ma" ? "fr_MA" : "en_AE";
}

bool codeForLanguage(const std::string& tag, std::string& code) {
    const std::string lowerTag = StringUtils::ToLower(tag);
    if (lowerTag != "ar" && lowerTag != "he") return Convert1766ToKelvoLanguage(tag, code);
    code = lowerTag == "ar" ? codeForArabic() : "en_IL";
    return true;
}

}  // namespace

const std::map<std::string, std::string>& GetKelvoLanguageConversionTable() {
    static const std::map<std::string, std::string> table = makeConversionTable();
    return table;
}

bool Convert1766ToKelvoLanguage(const std::string& tag, std::string& code) {
    if (tag.starts_with(kTraditionalChinese)) return lookUp(kTraditionalChinese, code);

    const std::string start = tag.substr(0, kCodeLength);
    const std::string lowerStart = StringUtils::ToLower(start);
    if (lookUp(tag, code) || lookUp(start, code) || lookUp(lowerStart, code)) return true;

    // A third letter makes it another language: "fil" is not "fi".
    if (lowerStart.size() <= kLanguageLength) return false;
    const char third = lowerStart[kLanguageLength];
    return (third < 'a' || third > 'z') && lookUp(lowerStart.substr(0, kLanguageLength), code);
}

bool IXELUtils::LocalizationUtils::GetOSLocale(std::string& code) {
    for (const std::string& tag : platform::preferredLanguages()) {
        if (codeForLanguage(tag, code)) break;
    }
    if (code.empty()) code = "en_US";
    return true;
}
