#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/property_list.h"

// Application bundles: folders that describe themselves in Contents/Info.plist.
namespace platform {

// Nothing unless the path is a bundle whose description is a dictionary.
[[nodiscard]] std::optional<PropertyList> bundleInfo(const std::string& bundle);

// The existing file in Contents/MacOS that "CFBundleExecutable" names, or else that is named like the bundle.
[[nodiscard]] std::optional<std::string> bundleExecutable(const std::string& bundle);

// The bundle whose Contents/MacOS holds this executable. Only the text is examined.
[[nodiscard]] std::optional<std::string> bundleAround(const std::string& executable);

// These search the machine's Applications folder and its sub-folders, and give paths in sorted order.
std::vector<std::string> applicationsWithIdentifier(const std::string& identifier);
std::vector<std::string> applicationsOpening(const std::string& extension);  // without the dot

// Writes or replaces the bundle's desktop entry in applicationEntriesFolder(). Desktops ignore the entry once
// the bundle's executable is gone, but it stays until it is removed.
[[nodiscard]] bool registerApplication(const std::string& bundle);

// ROOT/share/applications, where the entries lie.
std::string applicationEntriesFolder();

// The entry that registerApplication writes for the bundle that `bundle` leads to now, whether it is written
// or not; nothing, with errno set, when `bundle` leads nowhere.
[[nodiscard]] std::optional<std::string> applicationEntryOf(const std::string& bundle);

// The file that holds this library's code, with links resolved.
[[nodiscard]] std::optional<std::string> libraryFile();

// The executable of the host process.
[[nodiscard]] std::optional<std::string> hostExecutable();

}  // namespace platform
