#include "util/files/file_system_utils.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <tuple>

#include "platform/file_attributes.h"
#include "platform/file_copy.h"
#include "platform/file_tree.h"
#include "platform/io.h"
#include "platform/names_in_folder.h"
#include "platform/path_walk.h"
#include "platform/users.h"
#include "platform/volumes.h"
#include "util/files/file_system_utils_mac.h"
#include "util/files/file_system_volume.h"
#include "util/files/mac_utils.h"
#include "util/files/out_parameter.h"
#include "util/files/path_constants.h"
#include "util/log/log_hook.h"

namespace FileSystemUtils {
namespace {

std::atomic<LogFn> sLogMessageFn;
std::atomic<FileSystemController*> sController;

// For what the host should see: the log function of this class is seldom installed.
constexpr IXELUtils::LogHook kLog("FileSystemUtils");

FileSystemPath childOf(FileSystemPath folder, const platform::FolderEntry& entry) {
    folder.AppendUTF8Segment(entry.name);
    return folder;
}

bool isClutter(const platform::FolderEntry& entry) {
    return entry.name == ".DS_Store" || entry.name == "Thumbs.db" || entry.name == "desktop.ini";
}

// The text up to its first escape, and a carriage return in place of all the rest.
std::string endedAtEscape(const std::string& text) {
    const size_t at = text.find(kCarriageReturnEscape);
    return at == text.npos ? text : text.substr(0, at) + '\r';
}

bool copyAsNewFile(const std::string& source, const std::string& destination) {
    if (!platform::copyFile(source, destination)) return false;
    // The flag only has file browsers place the icon anew; the copy is whole without it.
    std::ignore = platform::changeDisplayFlags(destination, 0, platform::kFlagInitialised);
    return true;
}

}  // namespace

platform::Presence Exists(const FileSystemPath& path) {
    return platform::presenceOf(platform::linkStatus(path.AsNative()));
}

bool IsDirectory(const FileSystemPath& path, bool& isDirectory) {
    return storeIn(isDirectory, platform::linkStatus(path.AsNative()),
                   [](const platform::FileStatus& status) { return S_ISDIR(status.st_mode); });
}

bool GetDataLength(const FileSystemPath& path, unsigned long long& bytes) {
    return FileSystemUtilsMac::GetDataLength(path, bytes);
}

bool IsVolumeRoot(const FileSystemPath& path, bool& isRoot) {
    if (storeIn(isRoot, platform::isVolumeRoot(path.AsNative()))) return true;

    // The quick way fails where the path has no volume, and this is what reports that.
    FileSystemPath root;
    FileSystemVolume(path).RootPath(root);
    isRoot = root == path;
    return true;
}

bool CanCreateDirAtPath(const FileSystemPath& path) {
    // What cannot be examined is no place to make a folder in.
    const platform::Presence item = Exists(path);
    if (!item.isKnown()) return false;
    if (item.isPresent()) return platform::isFolder(path.AsNative()).isPresent();
    const FileSystemPath parent = path.Parent();
    return parent.AsNative() == path.AsNative() || CanCreateDirAtPath(parent);
}

bool CheckFileIsInUse(const FileSystemPath&) {
    return false;
}

bool GetRemovableDrives(std::vector<std::string>&) {
    return false;
}

int GetLastError() {
    return 0;
}

std::string GetLastErrorString(int code) {
    return code == 0 ? "" : "Error " + std::to_string(code);
}

bool LoadFileContents(const FileSystemPath& path, std::vector<unsigned char>& bytes) {
    const auto content = platform::readRegularFile(path.AsNative());
    if (content) bytes.assign(content->begin(), content->end());
    return content.has_value();
}

bool LoadFileContent(const FileSystemPath& path, std::string& text) {
    text.clear();
    const auto content = platform::readRegularFile(path.AsNative());
    if (!content) return false;

    bool skipping = false;
    for (const char c : *content) {
        if (c == '\0') skipping = true;
        if (!skipping) text += c;
        if (c == '\n') skipping = false;
    }
    return true;
}

bool ChildrenForDirectory(const FileSystemPath& folder, std::vector<FileSystemPath>& children) {
    const platform::UniqueFd listing = platform::openFolder(folder.AsNative());
    if (!listing) return false;
    std::vector<platform::FolderEntry> entries;
    const bool complete = platform::readFolder(listing.get(), entries);

    std::vector<FileSystemPath> paths;
    for (const platform::FolderEntry& entry : entries) {
        paths.push_back(childOf(folder, entry));
    }
    children = std::move(paths);
    return complete;
}

namespace {

// `top` is the mount of the walk's first folder, which no folder of the walk may leave.
TraversalAnswer traverse(const FileSystemPath& folder, const TraversalCallback& callback, unsigned flags,
                         std::optional<platform::Mounting>& top) {
    using enum TraversalAnswer;
    platform::UniqueFd listing = platform::openFolder(folder.AsNative());
    struct stat status;
    if (!listing || fstat(listing.get(), &status) != 0) return Continue;
    const platform::Mounting here = platform::mountingOf(listing.get(), status);
    if (!top) top = here;
    if (here != *top) {
        kLog.warn("Not entering '%s': another volume is mounted there", folder.AsNative());
        return Continue;
    }
    std::vector<platform::FolderEntry> entries;
    if (!platform::readFolder(listing.get(), entries)) {
        kLog.warn("Listed '%s' only in part: %s", folder.AsNative(), platform::errorText(errno));
    }
    listing.close();

    for (const platform::FolderEntry& entry : entries) {
        const FileSystemPath path = childOf(folder, entry);
        const TraversalAnswer answer =
            callback(path, entry.isFolder ? TraversalKind::FolderBefore : TraversalKind::File);
        if (answer == Stop) return Stop;
        const bool descend = entry.isFolder && (flags & kTraverseRecursively) && answer != SkipFolder;
        if (descend && traverse(path, callback, flags, top) == Stop) return Stop;
    }
    return callback(folder, TraversalKind::FolderAfter);
}

}  // namespace

TraversalAnswer TraverseDirectory(const FileSystemPath& folder, const TraversalCallback& callback,
                                  unsigned flags) {
    std::optional<platform::Mounting> top;
    return traverse(folder, callback, flags, top);
}

bool CreateDirectoryPath(const FileSystemPath& path) {
    return CreateDirectoryPath(path, kDefaultFolderMode);
}

bool CreateDirectoryPath(const FileSystemPath& path, mode_t mode) {
    return platform::createFolders(path.AsNative(), mode, platform::Permissions::OwnerFromParent);
}

bool CopyFile(const FileSystemPath& source, const FileSystemPath& destination) {
    const std::string unescaped = endedAtEscape(source.AsNative());
    if (unescaped == source.AsNative() || !Exists(source).isAbsent()) {
        return copyAsNewFile(source.AsNative(), destination.AsNative());
    }

    // The source still holds an escape, as `RenameExtension` can leave one. This form does overwrite.
    const std::string target = endedAtEscape(destination.AsNative());
    const platform::Staging staging(target);
    return copyAsNewFile(unescaped, staging.path()) && platform::renameReplacing(staging.path(), target);
}

bool CopyDirectory(const FileSystemPath& source, const FileSystemPath& destination) {
    std::string error;
    if (MacUtils::CopyDirectory(source.AsNative(), destination.AsNative(), error, false)) return true;
    LogMessage(LogLevel::Warning, "CopyDirectory failed: %s", error.c_str());
    return false;
}

bool DeleteFile(const FileSystemPath& path) {
    return platform::removeItem(path.AsNative());
}

bool DeleteDirectory(const FileSystemPath& path) {
    return platform::removeFolder(path.AsNative());
}

bool DeleteDirectoryRecursive(const FileSystemPath& folder) {
    const auto status =
        platform::linkStatus(std::string(platform::withoutTrailingSlashes(folder.AsNative())));
    if (!status.isPresent()) return status.isAbsent();
    const auto keep = [](const std::string& mountPoint) {
        kLog.warn("Kept '%s': another volume is mounted there", mountPoint);
    };
    return (S_ISDIR(status->st_mode) || S_ISLNK(status->st_mode)) &&
           platform::removeTree(folder.AsNative(), keep);
}

bool DeleteDirectoryIfEmpty(const FileSystemPath& folder, bool& wasEmpty) {
    constexpr size_t kMostClutter = 3;

    const auto parent = platform::reachParent(folder.AsNative());
    const platform::UniqueFd listing =
        parent ? platform::openRealFolder(parent->fd.get(), parent->name) : platform::UniqueFd();
    std::vector<platform::FolderEntry> entries;
    if (!listing || !platform::readFolder(listing.get(), entries)) {
        // A folder that cannot be listed is not known to be empty.
        wasEmpty = false;
        return false;
    }
    if (entries.size() <= kMostClutter) {
        for (const platform::FolderEntry& entry : entries) {
            // Clutter that stays keeps the folder, whose removal then fails.
            if (isClutter(entry)) {
                std::ignore = entry.isFolder ? platform::removeFolderIn(listing.get(), entry.name)
                                             : platform::removeFileIn(listing.get(), entry.name);
            }
        }
    }
    wasEmpty = std::ranges::all_of(entries, isClutter);
    return wasEmpty && DeleteDirectory(folder);
}

bool SetOwnerToLoggedUser(const FileSystemPath& path) {
    const auto user = platform::consoleUser();
    return !user || platform::changeOwner(path.AsNative(), user->uid, user->gid);
}

void SetFileSystemController(FileSystemController* controller) {
    sController = controller;
}

FileSystemController* GetFileSystemController() {
    return sController;
}

void SetLogFn(LogFn function) {
    sLogMessageFn = function;
}

void LogMessage(LogLevel level, const char* format, ...) {
    const LogFn function = sLogMessageFn;
    if (!function) return;

    const int error = errno;
    std::array<char, 4096> text;
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(text.data(), text.size(), format, arguments);
    va_end(arguments);
    function(level, text.data());
    errno = error;
}

}  // namespace FileSystemUtils
