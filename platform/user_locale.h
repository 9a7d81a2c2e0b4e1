#pragma once

#include <string>
#include <vector>

// Locale names come without their encoding and modifier: "de_DE.UTF-8@euro" is "de_DE".
namespace platform {

// The user's languages, the most preferred first. Arabic and Hebrew are bare "ar" and "he", whatever the
// region.
std::vector<std::string> preferredLanguages();

// Empty when none is set.
std::string currentLocale();

}  // namespace platform
