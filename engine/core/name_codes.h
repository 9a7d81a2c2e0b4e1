#pragma once

#include <string>

// The numbers that stand for platforms, package types and languages. Names are compared exactly.
namespace NB {

enum class NBPlatform : int { MacOS = 1 };
enum class NBPackageType : int { Core = 1, NonCore = 2 };

// The library is built for one platform, whatever the text names.
NBPlatform NBTAVUtilGetPlatformFromString(const std::string& platform);

// "x32" or "x64"; empty for an unknown platform.
std::string NBTAVUtilGetBitnessFromPlatformString(const std::string& platform);

// Anything but "core" is not core.
NBPackageType NBTAVUtilGetPackageTypeFromString(const std::string& type);
std::string NBTAVUtilGetStringFromPackageType(NBPackageType type);

// From 1 up; an unknown locale gets that of "en_US".
int NBTAVUtilGetLangCodeForLanguageString(const std::string& locale);

}  // namespace NB
