#pragma once

#include <optional>
#include <string>

#include "platform/handles.h"

// Where log files live, and how root gets at them. The folders belong to the console user, so anything in
// them may be a trap: no link below the home is followed, nor one at the file itself in a folder elsewhere,
// and what root makes there it makes with her rights.
namespace ixel {

// The home of the effective user.
[[nodiscard]] bool getUserFolderPath(std::string& home);

// The home of the console user, or of the effective user when nobody is logged in.
[[nodiscard]] bool getUserFolder(std::string& home);

// Library/Logs in that home. Missing folders are made with mode 0700, with the rights of the home's owner.
[[nodiscard]] bool getTempPath(std::string& logsFolder);

// Makes the missing folders of `relativePath` ("Brightvale/WUP") below the Logs folder, with mode 0755 and
// the rights of the home's owner, and answers the full path of the last. Folders that are there already are
// used as they are. Nothing when one cannot be made or is a link.
[[nodiscard]] std::optional<std::string> createSharedLogFolder(const std::string& relativePath);

// The folder that holds `path`, as a descriptor for the *at calls.
platform::UniqueFd openFolderOf(const std::string& path);

// Like open(2), but only for a regular file with a single name; O_TRUNC takes effect once that is known.
platform::UniqueFd openLogFile(const std::string& path, int flags);

// Removes a file, a link or an empty folder below `folder`, following no link on the way.
[[nodiscard]] bool removeBelow(const platform::UniqueFd& folder, const std::string& relativePath);

}  // namespace ixel
