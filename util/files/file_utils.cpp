#include "util/files/file_utils.h"

#include <algorithm>
#include <tuple>

#include "platform/file_copy.h"
#include "platform/file_tree.h"
#include "platform/io.h"
#include "platform/item_changes.h"
#include "platform/unicode.h"
#include "platform/volumes.h"
#include "util/files/out_parameter.h"
#include "util/files/path_constants.h"
#include "util/log/log_hook.h"

namespace IXELUtils::FileUtils {
namespace {

constexpr LogHook kLog("FileUtils");

std::optional<platform::Mount> mountHolding(const std::string& path) {
    const auto volume = platform::volumeOf(path);
    return volume ? platform::mountOf(*volume) : std::nullopt;
}

// Appends the entries whose path below `top` is longer than `suffix` and ends with it. The walk stays on the
// mount of `top`.
void collectPaths(const std::string& top, const std::string& below, std::string_view suffix, bool recursive,
                  std::optional<platform::Mounting>& topMount, std::vector<std::string>& paths) {
    const platform::UniqueFd folder =
        platform::openFolder(below.empty() ? top : platform::joinPath(top, below));
    struct stat status;
    if (!folder || fstat(folder.get(), &status) != 0) return;
    const platform::Mounting here = platform::mountingOf(folder.get(), status);
    if (!topMount) topMount = here;
    std::vector<platform::FolderEntry> entries;
    if (here != *topMount || !platform::readFolder(folder.get(), entries)) return;

    for (const platform::FolderEntry& entry : entries) {
        if (entry.isFolder && !recursive) continue;
        const std::string relative = below + entry.name;
        if (relative.size() > suffix.size() && relative.ends_with(suffix)) {
            paths.push_back(platform::joinPath(top, relative));
        }
        if (entry.isFolder) collectPaths(top, relative + '/', suffix, recursive, topMount, paths);
    }
}

void collectPaths(const std::string& top, std::string_view suffix, bool recursive,
                  std::vector<std::string>& paths) {
    std::optional<platform::Mounting> topMount;
    collectPaths(top, "", suffix, recursive, topMount, paths);
}

// As far as a file may take its place: a folder with entries is never given up for one.
bool isReplaceable(const std::string& path) {
    const auto status = platform::linkStatus(path);
    if (!status.isKnown()) return false;
    if (status.isAbsent() || !S_ISDIR(status->st_mode)) return true;
    const auto entries = platform::listFolder(path);
    return entries.isPresent() && entries->empty();
}

std::optional<std::string> decodeText(std::string_view bytes) {
    constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
    if (platform::isValidUtf8(bytes)) {
        return std::string(bytes.substr(bytes.starts_with(kUtf8Mark) ? kUtf8Mark.size() : 0));
    }

    const bool bigEndian = bytes.starts_with("\xFE\xFF");
    if ((!bigEndian && !bytes.starts_with("\xFF\xFE")) || bytes.size() % 2 != 0) return std::nullopt;
    std::u16string units;
    for (size_t at = 2; at < bytes.size(); at += 2) {
        const auto first = static_cast<unsigned char>(bytes[at]);
        const auto second = static_cast<unsigned char>(bytes[at + 1]);
        units += static_cast<char16_t>(bigEndian ? first << 8 | second : second << 8 | first);
    }
    return platform::toUtf8(units);
}

}  // namespace

bool getAbsoluteFilePath(const std::string& path, std::string& absolute) {
    const auto resolved = platform::realPath(path);
    absolute = resolved.isPresent() ? *resolved : path;
    return resolved.isPresent();
}

platform::Presence PathExists(const std::string& path) {
    return platform::presenceOf(platform::fileStatus(path));
}

platform::Presence PathExists(const std::string& path, bool& isDirectory) {
    const auto status = platform::fileStatus(path);
    isDirectory = status.isPresent() && S_ISDIR(status->st_mode);
    return platform::presenceOf(status);
}

bool isDirectoryEmpty(const std::string& path) {
    const auto entries = platform::listFolder(path);
    return entries.isPresent() &&
           (entries->empty() || (entries->size() == 1 && entries->front().name == ".DS_Store"));
}

bool GetFileSize(const std::string& path, unsigned long long& size) {
    size = 0;
    return storeIn(size, platform::linkStatus(path), &platform::FileStatus::st_size);
}

bool GetVolumeNameOfPath(const std::string& path, std::string& name) {
    return storeIn(name, mountHolding(path), &platform::Mount::name);
}

bool isPathANetworkDrive(const std::string& path) {
    const auto real = platform::realPath(path);
    const auto mount = real.isPresent() ? mountHolding(*real) : std::nullopt;
    return mount && !mount->local;
}

bool GetFilePathsAtPath(const std::string& folder, std::vector<std::string>& paths, bool recursive) {
    collectPaths(folder, "", recursive, paths);
    return true;
}

bool GetFilePathsWithExtensionAtPath(const std::string& folder, const std::string& extension,
                                     std::vector<std::string>& paths, bool recursive) {
    collectPaths(folder, extension.starts_with('.') ? extension : '.' + extension, recursive, paths);
    return true;
}

bool CreateDirectoryAtPath(const std::string& path, bool inheritOwner) {
    using enum platform::Permissions;
    return platform::createFolders(path, kDefaultFolderMode, inheritOwner ? OwnerFromParent : Default);
}

bool DeleteDirectoryAtPath(const std::string& path, bool recursive, ixel::AbstractLogger* logger,
                           bool logSuccess) {
    if (path.empty()) return false;
    const auto keep = [&](const std::string& mountPoint) {
        kLog.to(logger).warn("Kept '%s': another volume is mounted there", mountPoint);
    };
    if (!(recursive ? platform::removeTree(path, keep) : platform::removeFolder(path))) {
        const bool merelyNotEmpty = !recursive && (errno == ENOTEMPTY || errno == EEXIST);
        if (!merelyNotEmpty) {
            kLog.to(logger).warn("Failed to remove file. Error: %s", platform::errorText(errno));
        }
        return false;
    }
    if (logSuccess) {
        kLog.to(logger).info("Successfully deleted directory from path: %s. Recursive: %d", path, recursive);
    }
    return true;
}

bool DeleteFileAtPath(const std::string& path) {
    return platform::removeItem(path) || errno == ENOENT || errno == ENOTDIR;
}

void DeleteFilesWithExtension(const std::string& folder, const std::string& extension,
                              const std::string& excluded, ixel::AbstractLogger* logger) {
    const LogHook log = kLog.to(logger);
    std::vector<std::string> paths;
    GetFilePathsWithExtensionAtPath(folder, extension, paths, true);
    for (const std::string& path : paths) {
        if (excluded.find(path) != excluded.npos) {
            log.info("Excluding File from delete : %s", path);
        } else if (DeleteFileAtPath(path)) {
            log.info("Deleted File : %s", path);
        } else {
            log.info("Failed to delete File : %s", path);
        }
    }
}

bool RenamePathToPath(const std::string& source, const std::string& target, ixel::AbstractLogger* logger) {
    if (platform::renameReplacing(source, target)) return true;
    const int error = errno;
    kLog.to(logger).error("Failed to rename Error code (%d:%s) the directory from %s to %s.", error,
                          platform::errorText(error), source, target);
    return false;
}

bool CopyFileFromSourceToDestination(const std::string& source, const std::string& target, bool overwrite,
                                     ixel::AbstractLogger* logger) {
    bool isFolder = false;
    const platform::Presence present = PathExists(source, isFolder);
    if (!present.isKnown()) {
        kLog.to(logger).error("Unable to examine source file '%s': %s", source,
                              platform::errorText(present.fault()));
        errno = present.fault();
        return false;
    }
    const bool replace = overwrite && present.isPresent() && !isFolder;
    if (replace && !isReplaceable(target)) {
        kLog.to(logger).error("Unable to delete destination file '%s'.", target);
        return false;
    }

    // Where the folder cannot be made, the copy fails and says so.
    std::ignore = CreateDirectoryAtPath(platform::parentOf(target));
    if (replace ? platform::replaceWithCopy(source, target) : platform::copyItem(source, target)) return true;
    kLog.to(logger).error("Error Failed to copy src file '%s' to dst file '%s'.", source, target);
    return false;
}

bool CopyFileToDirectory(const std::string& source, const std::string& folder, bool overwrite,
                         ixel::AbstractLogger* logger) {
    std::string name;
    std::string target = folder;
    return GetFileNameFromPath(source, name) && AppendPath(target, name) &&
           CopyFileFromSourceToDestination(source, target, overwrite, logger);
}

bool utilCopySrcFolderToDstFolder(const std::string& source, const std::string& target) {
    return platform::isFolder(source).isPresent() && platform::mergeFolder(source, target);
}

bool SetMode(const std::string& path, int mode) {
    const auto item = platform::openToChange(path);
    return item && platform::setMode(*item, static_cast<mode_t>(mode) & ALLPERMS);
}

bool FlushFileBuffers(const std::string&) {
    return true;
}

bool CreateFileWithContentAtPath(const std::string& path, const std::string& content) {
    return !path.empty() && platform::writeFileAtomically(path, content);
}

bool LoadContentOfFileAtPath(const std::string& path, std::string& text) {
    const auto bytes = platform::readRegularFile(path);
    return bytes && DecodeFileContent(*bytes, text);
}

bool DecodeFileContent(std::string_view bytes, std::string& text) {
    errno = 0;
    return storeIn(text, decodeText(bytes));
}

bool LoadContentOfFileAtPath(const std::string& path, size_t limit, std::vector<char>& bytes) {
    bytes.clear();
    const auto content = platform::readRegularFile(path, limit);
    if (content) bytes.assign(content->begin(), content->end());
    return content.has_value();
}

bool LoadContentOfFileAtPath(const std::string& path, std::vector<char>& bytes) {
    return LoadContentOfFileAtPath(path, SIZE_MAX, bytes);
}

}  // namespace IXELUtils::FileUtils
