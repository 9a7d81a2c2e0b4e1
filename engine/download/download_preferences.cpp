#include "engine/download/download_preferences.h"

#include "platform/settings.h"

namespace NB {

DLEPrefStruct downloadPreferencesFrom(const NBProperty& properties) {
    const std::string& apiKey = properties.getProperty("x-api-key");

    DLEPrefStruct preferences;
    preferences.proxyUserName = properties.getProperty("ProxyUserName");
    preferences.proxyPassword = properties.getProperty("ProxyPassword");
    preferences.extraHeaders = {
        {"x-kelvo-app-id", "wupc-nbcore-desktop"},
        {"x-api-key", apiKey.empty() ? platform::settings::apiKey() : apiKey},
    };
    return preferences;
}

DLETimings downloadTimings(DLETimings timings) {
    if (const auto limit = platform::settings::responseTimeLimit()) timings.responseLimit = *limit;
    if (const auto limit = platform::settings::downloadTimeLimit()) timings.downloadTimeLimit = *limit;
    return timings;
}

}  // namespace NB
