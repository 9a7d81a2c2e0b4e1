#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/folders.h"
#include "platform/property_list.h"

// The desktop's facilities by path string. Nothing here logs, and outputs are written only on success.
namespace MacUtils {

// Strings. The conversions throw std::runtime_error for a malformed text.

std::u16string UTF8StdStringCreateCFStringRef(const std::string& text);
std::string CFStringRefToUTF8StdString(const std::u16string& text);
std::vector<char16_t> UTF8StringToVectorUniChar(const std::string& text);

// Turns ":" into "/", so the result is for display and never part of a path. Always true.
[[nodiscard]] bool ConvertPOSIXNameToHFSName(const std::string& name, std::string& result);

// Property lists and packages

[[nodiscard]] bool ReadPropertyListFile(const std::string& path, platform::PropertyList& list);
[[nodiscard]] bool WritePropertyListFile(const std::string& path, const platform::PropertyList& list);

// Whether the folder is shown as one item: it is a bundle, or named like one.
[[nodiscard]] bool IsFilePackageAtPath(const std::string& path);

// A bundle's four-character codes; '????' for one that it does not state.
[[nodiscard]] bool GetPackageInfo(const std::string& path, uint32_t& type, uint32_t& creator);

// Folders and volumes

[[nodiscard]] bool StdStringFindFolder(platform::FolderDomain domain, platform::FolderType type, bool create,
                                       std::string& path);

// A home folder never counts as removable.
[[nodiscard]] bool IsPathOnRemovableMedia(const std::string& path);

// Whether the path's volume is.
[[nodiscard]] bool IsPathWritable(const std::string& path);

// Unmounts the removable volume at the path. Always true.
[[nodiscard]] bool EjectRemovableMedia(const std::string& path);

// Copies, aliases and icons

// Copies a file, a link or a tree. Never overwrites.
[[nodiscard]] bool CopyFile(const std::string& source, const std::string& target);

// Replaces `target`, or with `intoFolder` the item of the source's name in it, by a copy. A failure leaves it
// as it was and describes the reason in `error`.
[[nodiscard]] bool CopyDirectory(const std::string& source, const std::string& target, std::string& error,
                                 bool intoFolder);

// Makes `alias` a symbolic link to the full path of `target`, which must exist. Replaces what is there.
[[nodiscard]] bool CreateAlias(const std::string& target, const std::string& alias);

// The same under a name that must be free in `folder`. Gives 0 or an errno value.
int CreateAliasWithFinder(const std::string& target, const std::string& folder, const std::string& name);

// False, with nothing changed, if `iconFile` is no image.
[[nodiscard]] bool SetIconForPath(const std::string& path, const std::string& iconFile);

// Makes the file browsers that show the item read it again.
bool RefreshInFinder(const std::string& path);

}  // namespace MacUtils
