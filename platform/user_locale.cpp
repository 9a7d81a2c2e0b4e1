/*
 * Turns two settings, the colon-separated language list and then the message locale, into one
 * ordered list of language names, each cut off at its encoding or modifier.
 */
#include "platform/user_locale.h"

#include <sstream>

#include "platform/settings.h"

namespace platform {
namespace {

// Empty for the locales that stand for no language.
std::string plainName(const std::string& locale) {
    const std::string name = locale.substr(0, locale.find_first_of(".@"));
    return name == "C" || name == "POSIX" ? "" : name;
}

}  // namespace

std::vector<std::string> preferredLanguages() {
    std::vector<std::string> tags;
    std::istringstream locales(settings::languageList().value_or("") + ":" + currentLocale());
    for (std::string locale; std::getline(locales, locale, ':');) {
        const std::string name = plainName(locale);
        const std::string language = name.substr(0, name.find('_'));
        // An unset list leaves an empty piece before the colon, which is dropped here; "he_IL"
        // becomes "he", "pt_BR" stays whole.
        if (!name.empty()) tags.push_back(language == "ar" || language == "he" ? language : name);
    }
    return tags;
}

std::string currentLocale() {
    return plainName(settings::messageLocale().value_or(""));
}

}  // namespace platform
