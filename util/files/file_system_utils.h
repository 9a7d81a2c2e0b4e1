#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/answer.h"
#include "util/files/file_system_path.h"

// Operations on a `FileSystemPath`. They answer true on success and write their outputs only then. Unless it
// says otherwise, an operation examines or changes a symbolic link itself, not its target.
namespace FileSystemUtils {

// Queries

// Of the item itself: a link is there even where it leads nowhere.
platform::Presence Exists(const FileSystemPath& path);
[[nodiscard]] bool IsDirectory(const FileSystemPath& path, bool& isDirectory);

// Fails for anything but a regular file.
[[nodiscard]] bool GetDataLength(const FileSystemPath& path, unsigned long long& bytes);

// Follows links. Throws std::runtime_error for a path that has no `FileSystemVolume`.
[[nodiscard]] bool IsVolumeRoot(const FileSystemPath& path, bool& isRoot);

// Whether the nearest thing that exists, at the path or above it, is a folder or leads to one.
[[nodiscard]] bool CanCreateDirAtPath(const FileSystemPath& path);

// Always false: an open file can be replaced or removed like any other.
[[nodiscard]] bool CheckFileIsInUse(const FileSystemPath& path);

// Always false.
[[nodiscard]] bool GetRemovableDrives(std::vector<std::string>& drives);

// Always 0: error codes are not kept.
int GetLastError();

// "Error 13" for 13 and "Error -1" for -1; empty for 0.
std::string GetLastErrorString(int code);

// Reading. These follow a link at the given path.

[[nodiscard]] bool LoadFileContents(const FileSystemPath& path, std::vector<unsigned char>& bytes);

// For text: what follows a zero byte on its line is dropped. `text` is cleared even on failure.
[[nodiscard]] bool LoadFileContent(const FileSystemPath& path, std::string& text);

// Replaces `children` by the folder's entries, in the file system's order.
[[nodiscard]] bool ChildrenForDirectory(const FileSystemPath& folder, std::vector<FileSystemPath>& children);

enum class TraversalKind : unsigned {
    File = 0,                   // anything but a folder
    FolderBefore = 0x80000000,  // before its content; not reported for the top folder
    FolderAfter = 0x80000001,   // after its content
};
enum class TraversalAnswer { Continue = 0, Stop = 1, SkipFolder = 2 };
using TraversalCallback = std::function<TraversalAnswer(const FileSystemPath&, TraversalKind)>;
inline constexpr unsigned kTraverseRecursively = 0x1;

// Gives `Stop` if the walk was stopped, else the answer to the top folder's `FolderAfter`. A folder that
// cannot be opened has neither entries nor a `FolderAfter`.
TraversalAnswer TraverseDirectory(const FileSystemPath& folder, const TraversalCallback& callback,
                                  unsigned flags);

// Creating, copying, moving and deleting

// Creates the folder and its missing parents with mode 0775 less the umask, each with the owner and group of
// its parent; true if the path leads to a folder afterwards.
[[nodiscard]] bool CreateDirectoryPath(const FileSystemPath& path);

// The same with `mode` in place of 0775.
[[nodiscard]] bool CreateDirectoryPath(const FileSystemPath& path, mode_t mode);

// Copies the file that `source` leads to, with its attributes, owner, mode and times. Never overwrites, and
// leaves nothing behind on failure.
[[nodiscard]] bool CopyFile(const FileSystemPath& source, const FileSystemPath& destination);

// Replaces whatever is at `destination` by a copy of the tree; a failure leaves it as it was.
[[nodiscard]] bool CopyDirectory(const FileSystemPath& source, const FileSystemPath& destination);

inline constexpr unsigned kMoveReplace = 0x2;  // without it, an existing destination is a successful no-op
inline constexpr unsigned kMoveFolder = 0x10;  // a folder may cross volumes and replace one that has entries

// Creates the destination's missing parents. Other bits of `flags` are ignored. A failure leaves the source
// and the old destination as they were, except that a folder's complete copy stays if removing its source
// fails.
[[nodiscard]] bool MoveFile(const FileSystemPath& source, const FileSystemPath& destination,
                            unsigned flags = 0);

// Removes a file, a link or an empty folder.
[[nodiscard]] bool DeleteFile(const FileSystemPath& path);

// Removes an empty folder.
[[nodiscard]] bool DeleteDirectory(const FileSystemPath& path);

// Links, one at `folder` included, are removed and never entered. A missing folder counts as deleted.
[[nodiscard]] bool DeleteDirectoryRecursive(const FileSystemPath& folder);

// Removes a folder that holds nothing but the files that file browsers leave. `wasEmpty` is always written.
[[nodiscard]] bool DeleteDirectoryIfEmpty(const FileSystemPath& folder, bool& wasEmpty);

// Gives the item to the console user, if there is one; true without one.
[[nodiscard]] bool SetOwnerToLoggedUser(const FileSystemPath& path);

// Temporary files

// The system's temporary folder. Always true.
bool GetTempDirectory(FileSystemPath& folder);

// ".kelvoTemp/backup" at the root of the path's volume, created if missing; failing that, or when that
// ".kelvoTemp" is not a work folder of this user's (platform/work_folder.h), the system's temporary folder.
// Always true.
bool GetTempDirectory(FileSystemPath& folder, const FileSystemPath& path);

// A name that is free now; nothing is created.
[[nodiscard]] bool TempFilenameInDirectory(const FileSystemPath& folder, FileSystemPath& name);

// These write `temporary` as soon as the name is chosen. The copy goes to the system's temporary folder, the
// moves to that of the path's volume; they throw std::runtime_error if it has none.
[[nodiscard]] bool CopyFileToTemp(const FileSystemPath& file, FileSystemPath& temporary);
[[nodiscard]] bool MoveFileToTemp(const FileSystemPath& path, FileSystemPath& temporary);
[[nodiscard]] bool MoveDirectoryToTemp(const FileSystemPath& path, FileSystemPath& temporary);

// Exchanges two regular files. False leaves both as they were; std::runtime_error says that was impossible.
[[nodiscard]] bool SwapFiles(const FileSystemPath& first, const FileSystemPath& second);

// Removes the backup folders of the path's volume, of the top folder and of the shared "Installers" folder,
// and each ".kelvoTemp" that this leaves empty. A ".kelvoTemp" that is not a work folder of this user's is
// left as it is. Does nothing for a path without a volume.
void CleanKelvoTempFolders(const FileSystemPath& path) noexcept;

// Locations and texts. A location that cannot be found is the empty path.

FileSystemPath GetWorkingDirectory();
[[nodiscard]] bool SetWorkingDirectory(const FileSystemPath& folder);

// The library's own file, with links resolved. Its `Parent` is the library's folder.
FileSystemPath GetSetupPath();

// The host's bundle, or the folder of a host that is a plain executable.
FileSystemPath GetApplicationPath();

// Replaces each "[key]" of `FolderResolver::ExpandPathKey`, up to the first that is unknown. Always true.
bool ExpandInlineFolderTokens(const std::string& text, FileSystemPath& path);

enum class PathCheck {
    Valid = 0,
    InvalidCharacters = 1,  // never given here: a name may hold any character
    TooLong = 2,            // over 1024 bytes, or a component over 255
    NotFullPath = 3,
};
PathCheck ValidateUTF8FullPathString(const std::string& text);
PathCheck ValidateNativeFullPathString(const std::string& text);

// The text as it is.
std::string MakePrettyPath(const std::string& text);

// -1, 0 or 1 by the first four numbers. A missing number is lower than any other: 1.2 comes before 1.2.0.
int CompareVersionStrings(const std::string& first, const std::string& second, const std::string& separator);

// Process-wide settings

// The host's own type: the library only keeps the pointer.
class FileSystemController;
void SetFileSystemController(FileSystemController* controller);
FileSystemController* GetFileSystemController();

enum class LogLevel : int { Error = 2, Warning = 3 };
using LogFn = void (*)(LogLevel level, const char* text);

// Messages of these operations go to this function only, and are dropped while it is null. A message leaves
// errno as it was.
void SetLogFn(LogFn function);
[[gnu::format(printf, 2, 3)]] void LogMessage(LogLevel level, const char* format, ...);

}  // namespace FileSystemUtils
