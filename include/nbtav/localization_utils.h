#ifndef NBTAV_LOCALIZATION_UTILS_H
#define NBTAV_LOCALIZATION_UTILS_H

#include <map>
#include <string>

#include "nbtav/export.h"

// For C++ hosts: from language tags ("cs", "cs-cz", "cs_CZ", "zh-Hans") to the installer's locale codes
// ("cs_CZ"). Any thread may call.
NBTAV_EXPORT const std::map<std::string, std::string>& GetKelvoLanguageConversionTable();

// Tries the tag, its first five bytes, those in lower case, and then its two-letter language. False, with
// `code` unchanged, if none of them is in the table.
NBTAV_EXPORT bool Convert1766ToKelvoLanguage(const std::string& tag, std::string& code);

namespace IXELUtils::LocalizationUtils {

// The code of the user's most preferred language that has one. Otherwise `code` keeps its value, or becomes
// "en_US" when empty. Always true.
NBTAV_EXPORT bool GetOSLocale(std::string& code);

}  // namespace IXELUtils::LocalizationUtils

#endif
