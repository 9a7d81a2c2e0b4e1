#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "nbtav/abstract_logger.h"
#include "platform/answer.h"
#include "util/text/string_utils.h"

// Operations on paths given as plain UTF-8 strings. They answer true on success and never throw. Those that
// take a logger report to it, or through the utility log hook when it is null.
namespace IXELUtils::FileUtils {

// Well-known folders. The numbers left out name no folder.

enum class PathType : unsigned {
    Applications = 0,
    CommonFiles = 2,  // the same folder as the next
    ApplicationSupport = 3,
    Home = 9,  // of the user the process runs as; "User" below is the console user
    UserDocuments = 10,
    UserApplicationSupport = 12,
    SharedData = 13,
    Temporary = 15,
    HostApplication = 16,  // its bundle, or its executable if it has none
    HostApplicationFolder = 17,
    Kelvo = 18,
    UserKelvo = 19,
    SharedKelvo = 20,
    Framework = 21,
    UserFramework = 22,
    SharedFramework = 23,
    ApplicationManager = 24,  // ends in "/"
    DeploymentApplication = 25,
    UserDeploymentApplication = 26,
    ApplicationManagerReferences = 27,
    DesktopComponentReferences = 28,
    DesktopComponents = 29,
    DesktopClient = 30,  // ends in "/"
    Preferences = 31,
    Logs = 32,  // below `Home`
};

// The system's part of the folder is created if missing, the maker's part ("Kelvo...") is not. `path` is
// unchanged on failure.
bool GetDirectoryPath(PathType type, std::string& path);

// Resolves the "[tokens]" of `TokenResolver`. False only if the result is empty.
bool ResolveToken(const std::string& text, std::string& result);

// Path texts. Nothing here touches the disk.

// False for an empty path; "/" becomes empty.
[[nodiscard]] bool RemoveSeparatorAtEnd(std::string& path);

// Turns "\" into "/" and drops empty and "." components. ".." is resolved only in a path that starts with
// "/", because the first component of any other may be a token. Always true.
bool ConvertPathToOSPath(std::string& path);

// POSIX dirname. False for an empty path.
bool GetParentDirectory(std::string& path);

// Joins with one "/". False, with `base` unchanged, if either is empty.
bool AppendPath(std::string& base, const std::string& segment);

// The text after the last "/". Without one, `name` is left as it is. Always true.
bool GetFileNameFromPath(const std::string& path, std::string& name);

// The path with the extension of its last component replaced or added. `extension` includes its dot.
std::string RenameExtension(const std::string& path, const std::string& extension);

// What follows the components of `base` in `path`, ignoring case; empty if `path` is not below `base`.
std::string GetRelativePath(const std::string& base, const std::string& path);

// Queries

// With every link resolved. On failure `absolute` becomes a copy of `path`.
[[nodiscard]] bool getAbsoluteFilePath(const std::string& path, std::string& absolute);

// These follow links. `isDirectory` is always written: false unless a folder is there.
platform::Presence PathExists(const std::string& path);
platform::Presence PathExists(const std::string& path, bool& isDirectory);

// ".DS_Store" does not count. False for what cannot be listed.
[[nodiscard]] bool isDirectoryEmpty(const std::string& path);

// Of a link itself. `size` is 0 on failure.
[[nodiscard]] bool GetFileSize(const std::string& path, unsigned long long& size);

// The path must be absolute, but need not exist.
[[nodiscard]] bool GetVolumeNameOfPath(const std::string& path, std::string& name);

[[nodiscard]] bool isPathANetworkDrive(const std::string& path);

// These append full paths and always answer true. Folders are listed, each before its content, only when
// `recursive`. The extension is case-sensitive and its dot optional.
bool GetFilePathsAtPath(const std::string& folder, std::vector<std::string>& paths, bool recursive);
bool GetFilePathsWithExtensionAtPath(const std::string& folder, const std::string& extension,
                                     std::vector<std::string>& paths, bool recursive);

// Changes

// Creates the folder and its missing parents with mode 0775 less the umask, as the folders that an install
// puts below them get; true if the path leads to a folder afterwards. `inheritOwner` gives each new folder
// its parent's owner and group.
[[nodiscard]] bool CreateDirectoryAtPath(const std::string& path, bool inheritOwner = false);

// Without `recursive` only an empty folder is removed. Links are never entered. A missing path is a failure.
[[nodiscard]] bool DeleteDirectoryAtPath(const std::string& path, bool recursive,
                                         ixel::AbstractLogger* logger = nullptr, bool logSuccess = false);

// Removes a file, a link or an empty folder. A missing path counts as deleted.
[[nodiscard]] bool DeleteFileAtPath(const std::string& path);

// At any depth, but for the files whose path occurs somewhere in the text `excluded`.
void DeleteFilesWithExtension(const std::string& folder, const std::string& extension,
                              const std::string& excluded, ixel::AbstractLogger* logger = nullptr);

[[nodiscard]] bool RenamePathToPath(const std::string& source, const std::string& target,
                                    ixel::AbstractLogger* logger = nullptr);

// Copies a file, a link or a tree, and creates the target's parents. `overwrite` lets anything but a folder
// replace the target, which a failure leaves as it was.
[[nodiscard]] bool CopyFileFromSourceToDestination(const std::string& source, const std::string& target,
                                                   bool overwrite, ixel::AbstractLogger* logger = nullptr);

// The same into a folder, under the source's name. Fails for a source without a "/".
[[nodiscard]] bool CopyFileToDirectory(const std::string& source, const std::string& folder, bool overwrite,
                                       ixel::AbstractLogger* logger = nullptr);

// Merges the content of a folder into `target`, which is created if missing.
[[nodiscard]] bool utilCopySrcFolderToDstFolder(const std::string& source, const std::string& target);

// The permission bits of the item itself: a link is refused, never followed.
[[nodiscard]] bool SetMode(const std::string& path, int mode);

// Does nothing. Always true.
[[nodiscard]] bool FlushFileBuffers(const std::string& path);

// Whole files

// Atomic: a failure leaves the old file, and a new one gets mode 0666 less the umask.
[[nodiscard]] bool CreateFileWithContentAtPath(const std::string& path, const std::string& content);

// Reads UTF-8, or UTF-16 that has a byte-order mark, as UTF-8 without the mark. Fails for any other bytes.
// On failure errno is the reading's error, or 0 when the bytes are no such text.
[[nodiscard]] bool LoadContentOfFileAtPath(const std::string& path, std::string& text);

// The same for a file's bytes that the caller has read.
bool DecodeFileContent(std::string_view bytes, std::string& text);

// At most `limit` bytes, or all of them. `bytes` is empty on failure.
[[nodiscard]] bool LoadContentOfFileAtPath(const std::string& path, size_t limit, std::vector<char>& bytes);
[[nodiscard]] bool LoadContentOfFileAtPath(const std::string& path, std::vector<char>& bytes);

// Disk images, bundles and the desktop

// `mountedAt` becomes `mountPoint`, or the place where the image already was, or empty on failure.
[[nodiscard]] bool MountDmgAtPath(const std::string& image, const std::string& mountPoint,
                                  std::string& mountedAt, bool& mountedByThisCall,
                                  ixel::AbstractLogger* logger = nullptr);
[[nodiscard]] bool UnmountDmgAtPath(const std::string& mountPoint, ixel::AbstractLogger* logger = nullptr);

// The "CFBundleVersion" of the property list that the library embeds.
[[nodiscard]] bool GetDynamicLibraryVersion(const std::string& library, StringUtils::PackageVersion& version,
                                            ixel::AbstractLogger* logger = nullptr);

[[nodiscard]] bool GetBundleExecutablePath(const std::string& bundle, std::string& executable);

[[nodiscard]] bool HideDirectoryAtPath(const std::string& folder, ixel::AbstractLogger* logger = nullptr);
[[nodiscard]] bool UnHideDirectoryAtPath(const std::string& folder, ixel::AbstractLogger* logger = nullptr);

// Asks the desktop to show the folder. True once asked, whatever comes of it.
[[nodiscard]] bool OpenDirectoryAtPath(const std::string& folder, ixel::AbstractLogger* logger = nullptr);

}  // namespace IXELUtils::FileUtils
