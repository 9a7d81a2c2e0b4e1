#include "engine/core/name_codes.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace NB {
namespace {

// In the order of their codes.
constexpr auto kLocales = std::to_array<std::string_view>({
    "en_US", "en_GB", "fr_MA", "en_AE", "fr_CA", "fr_FR", "es_MX", "es_ES", "zh_CN",
    "zh_TW", "en_IL", "da_DK", "fi_FI", "de_DE", "it_IT", "ja_JP", "ko_KR", "sv_SE",
    "pl_PL", "cs_CZ", "tr_TR", "el_GR", "ru_RU", "ro_RO", "hr_HR", "lv_LV", "sk_SK",
    "sl_SI", "hu_HU", "nb_NO", "bg_BG", "uk_UA", "pt_BR", "lt_LT",
});

}  // namespace

NBPlatform NBTAVUtilGetPlatformFromString(const std::string& /*platform*/) {
    return NBPlatform::MacOS;
}

std::string NBTAVUtilGetBitnessFromPlatformString(const std::string& platform) {
    if (platform == "win32" || platform == "osx10") return "x32";
    if (platform == "win64" || platform == "osx10-64") return "x64";
    return {};
}

NBPackageType NBTAVUtilGetPackageTypeFromString(const std::string& type) {
    return type == "core" ? NBPackageType::Core : NBPackageType::NonCore;
}

std::string NBTAVUtilGetStringFromPackageType(NBPackageType type) {
    if (type == NBPackageType::Core) return "core";
    return type == NBPackageType::NonCore ? "noncore" : "";
}

int NBTAVUtilGetLangCodeForLanguageString(const std::string& locale) {
    const auto found = std::ranges::find(kLocales, locale);
    return 1 + static_cast<int>(found == kLocales.end() ? 0 : found - kLocales.begin());
}

}  // namespace NB
