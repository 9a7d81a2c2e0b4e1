#pragma once

#include <string>

#include "nbtav/property.h"

// The properties that are computed for this machine and its console user rather than read from a description:
// one for each well-known folder ("FontsFolder", "UserHome", "KelvoCommon", ...), and the default language.
namespace NBCommonUtils {

// Adds every folder key that the bag lacks, making its folder if need be, and "installLanguage" unless that
// has a value. A folder that this system does not have gets NBProperty::kErrorValue. Always true.
bool LoadDeterminedProperties(NBProperty& bag);

// The same for the operating system's folders alone, without the maker's. Always true.
bool LoadOSDeterminedProperties(NBProperty& bag);

// The same for one key. False if it was lacking and names no folder.
bool AddPropertyForPathToken(NBProperty& bag, const std::string& key);

// Removes the folder keys, except "UserDesktop" and "SharedDesktop". Always true.
bool RemoveDeterminedProperties(NBProperty& bag);

// Whether `key`, in any letter case, is one of the folder keys that LoadDeterminedProperties adds.
bool IsDeterminedFolderKey(const std::string& key);

// Leaves `value` alone when the key is absent.
bool GetProperty(const NBProperty::Map& properties, const std::string& key, std::string& value);

// Replaces at most 32 tokens of `text`, each by its value in `properties` or else by the folder of that key.
// Other tokens stay.
void ExpandToken(const NBProperty::Map& properties, std::string& text);

}  // namespace NBCommonUtils
