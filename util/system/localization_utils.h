#pragma once

#include <map>
#include <string>

// From language tags ("cs", "cs-cz", "cs_CZ", "zh-Hans") to the installer's locale codes ("cs_CZ").
const std::map<std::string, std::string>& GetKelvoLanguageConversionTable();

// Tries the tag, its first five bytes, those in lower case, and then its two-letter language.
bool Convert1766ToKelvoLanguage(const std::string& tag, std::string& code);

namespace IXELUtils {

class LocalizationUtils {
public:
    LocalizationUtils() = delete;

    // The code of the user's most preferred language that has one. Otherwise `code` keeps its value, or
    // becomes "en_US" when empty. Always true.
    static bool GetOSLocale(std::string& code);
};

}  // namespace IXELUtils
