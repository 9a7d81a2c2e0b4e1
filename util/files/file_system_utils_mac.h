#pragma once

#include <string>
#include <vector>

#include "util/files/file_system_path.h"

// Modes, owners, links, aliases and display attributes. The conventions are those of `FileSystemUtils`.
namespace FileSystemUtilsMac {

[[nodiscard]] bool IsRegularFile(const FileSystemPath& path, bool& isRegular);
[[nodiscard]] bool IsSymlink(const FileSystemPath& path, bool& isLink);
[[nodiscard]] bool GetDataLength(const FileSystemPath& path, unsigned long long& bytes);

// Modes and owners. Reading or setting either fails for a link, and a link's owner is never changed.

[[nodiscard]] bool GetMode(const FileSystemPath& path, unsigned short& mode);
[[nodiscard]] bool SetMode(const FileSystemPath& path, unsigned short mode);

[[nodiscard]] bool GetOwnerGroup(const FileSystemPath& path, unsigned& owner, unsigned& group);
[[nodiscard]] bool SetOwnerGroup(const FileSystemPath& path, unsigned owner, unsigned group);

// Gives the item, and with `recursive` everything below it, the owner and group of its parent folder.
[[nodiscard]] bool SetFileOwnerWithParent(const FileSystemPath& path, bool recursive);

// Gives `source`, and with `recursive` everything below it, to whoever the folder that is to hold
// `destination` (or the nearest one above it that exists) belongs to: its owner, or the console user in a
// folder that others may write. False in a place of someone else's. Done before a move takes it there,
// where the source lies, so that nothing is handed over by path in the destination's place, where its user
// could have swapped a name for a link to someone else's file.
bool HandOverBeforeMove(const FileSystemPath& source, const FileSystemPath& destination, bool recursive);

// Always true: nothing locks an item here.
[[nodiscard]] bool UnlockPathObject(const FileSystemPath& path);

// Folders

// Fails if the path exists. `applyPermissions` overrides the umask and gives the folder its parent's owner.
[[nodiscard]] bool CreateDirectory(const FileSystemPath& path, unsigned short mode, bool applyPermissions);

// The same with the missing parents. True if the path leads to a folder afterwards.
[[nodiscard]] bool CreateDirectoryPath(const FileSystemPath& path, unsigned short mode,
                                       bool applyPermissions);

// Removes an empty folder.
bool DeleteDirectory(const FileSystemPath& path);

// Temporary files

// A new folder in the system's temporary folder that only the caller can enter.
[[nodiscard]] bool CreateTemporaryDirectory(FileSystemPath& folder);

// Moves anything but a folder to its volume's temporary folder. Throws std::runtime_error if it has no
// volume.
[[nodiscard]] bool MoveFileToTemp(const FileSystemPath& path, FileSystemPath& temporary);

// Renames a regular file to a temporary name in its own folder.
[[nodiscard]] bool MoveFileToSiblingTemp(const FileSystemPath& path, FileSystemPath& temporary);

// Links and aliases. An alias is a symbolic link that holds the full path of an existing item.

[[nodiscard]] bool GetSymlinkDestination(const FileSystemPath& path, std::string& target);
[[nodiscard]] bool CreateSymlink(const FileSystemPath& path, const std::string& target);

// Fails if nothing is at the path.
[[nodiscard]] bool IsMacAlias(const FileSystemPath& path, bool& isAlias);

// Replaces what is at `alias`, unless it fails. An icon source must exist, but a link has no icon of its own.
[[nodiscard]] bool CreateMacAlias(const FileSystemPath& alias, const FileSystemPath& target,
                                  const FileSystemPath* iconSource = nullptr);
[[nodiscard]] bool RetargetMacAlias(const FileSystemPath& alias, const FileSystemPath& target);

// Fails if the path is no alias or its target is gone.
[[nodiscard]] bool GetMacAliasTarget(const FileSystemPath& alias, FileSystemPath& target);

// The records of platform/alias_record.h.
[[nodiscard]] bool GetMacAliasDataForPath(const FileSystemPath& path, std::vector<unsigned char>& record);
[[nodiscard]] bool ResolveMacAliasDataToPath(const std::vector<unsigned char>& record, FileSystemPath& path);

// The desktop. These follow links.

inline constexpr unsigned long kDisplayInvisible = 1;
inline constexpr unsigned long kDisplayCustomIcon = 2;

[[nodiscard]] bool GetDisplayAttributes(const FileSystemPath& path, unsigned long& attributes);

// Only the bits in `mask` change.
[[nodiscard]] bool SetDisplayAttributes(const FileSystemPath& path, unsigned long values, unsigned long mask);

[[nodiscard]] bool RegisterApplication(const FileSystemPath& bundle);

}  // namespace FileSystemUtilsMac
