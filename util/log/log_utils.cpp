/*
 * Wraps time, path and file calls for the logging code and reports failure by return value. Many
 * string results go through one helper that refuses an empty text, so a failed step leaves the
 * caller's string as it was. The path functions work on the text alone, while the file functions
 * after them examine, create, rename or copy real items.
 */
#include "util/log/log_utils.h"

#include <fcntl.h>

#include <array>
#include <cstdio>
#include <ctime>
#include <tuple>

#include "nbtav/os_utils.h"
#include "platform/file_tree.h"
#include "platform/io.h"
#include "platform/names_in_folder.h"
#include "util/log/log_folders.h"

namespace ixel {
namespace {

constexpr time_t kSecondsPerDay = 86400;

// `text` is taken by value, so a caller may pass something computed from `output` itself, as the
// path functions do.
bool assignUnlessEmpty(std::string& output, std::string text) {
    if (text.empty()) return false;
    output = std::move(text);
    return true;
}

}  // namespace

void getCurrentTime(timeval& now) {
    gettimeofday(&now, nullptr);
}

std::string formatLocalTime(time_t time, const char* format) {
    tm local{};
    if (!localtime_r(&time, &local)) return {};
    std::array<char, 256> text;
    // strftime returns 0 when the result does not fit into the 256 bytes. The length given to the
    // string then makes it empty, and the unset array is not read.
    return {text.data(), strftime(text.data(), text.size(), format, &local)};
}

bool getDatetime(std::string& text) {
    return assignUnlessEmpty(text, formatLocalTime(time(nullptr), "%Y-%m-%d %H-%M-%S"));
}

bool getOffSetDate(std::string& text, int days) {
    return assignUnlessEmpty(text, formatLocalTime(time(nullptr) + days * kSecondsPerDay, "%Y-%m-%d"));
}

int getLogMessage(std::span<char> buffer, const char* format, va_list* arguments) {
    if (!arguments || buffer.empty()) return 0;
    va_list copy;
    // One record may go to several targets, each of which expands the same arguments. vsnprintf
    // uses up the list it reads, so it gets a copy.
    va_copy(copy, *arguments);
    const int length = vsnprintf(buffer.data(), buffer.size() - 1, format, copy);
    va_end(copy);
    return length;
}

std::string getStringFromInt(int number) {
    return std::to_string(number);
}

bool appendPath(std::string& path, const std::string& component) {
    return assignUnlessEmpty(path, path.empty() ? component : platform::joinPath(path, component));
}

bool removeLastPathComponent(std::string& path) {
    return !isFileName(path) && assignUnlessEmpty(path, platform::parentOf(path));
}

bool isFileName(const std::string& text) {
    return text.find('/') == std::string::npos;
}

bool getFilePathBaseName(const std::string& path, std::string& name) {
    name = platform::nameOf(path);
    return true;
}

bool addFileExtension(std::string& path, const std::string& extension) {
    if (path.empty() || extension.empty()) return false;
    path += "." + extension;
    return true;
}

// The extension counts with its dot: "ZOV.log" has 7 characters and ".log" has 4, so the first 3
// stay. A path without an extension is left as it is and counts as success.
bool removeFileExtension(std::string& path) {
    return assignUnlessEmpty(path, path.substr(0, path.size() - platform::extensionOf(path).size()));
}

bool changeFileExtension(std::string& path, const std::string& extension) {
    // Works on a copy, because an empty `extension` is refused only after the old one has been
    // removed.
    std::string changed = path;
    return removeFileExtension(changed) && addFileExtension(changed, extension) &&
           assignUnlessEmpty(path, changed);
}

bool getFileExtension(const std::string& path, std::string& extension) {
    const std::string_view dotted = platform::extensionOf(path);
    if (dotted.empty()) return false;
    extension = dotted.substr(1);
    return true;
}

bool appendTimeStampToFile(std::string& path) {
    std::string extension, stamp;
    // The extension must be read before it is removed. For a name without one it stays empty, and
    // addFileExtension then adds nothing.
    getFileExtension(path, extension);
    getDatetime(stamp);
    removeFileExtension(path);
    path += " " + stamp;
    addFileExtension(path, extension);
    return true;
}

platform::Presence fileExistsAtPath(const std::string& path) {
    const auto status = platform::fileStatus(path);
    if (!status.isPresent()) return platform::Presence::unknownAs(status);
    return platform::presentOrAbsent(!S_ISDIR(status->st_mode));
}

platform::Presence folderExitsAtPath(const std::string& path) {
    return platform::isFolder(path);
}

bool getFileSize(const std::string& path, int64_t& size) {
    const auto status = platform::linkStatus(path);
    if (status.isPresent()) size = status->st_size;
    return status.isPresent();
}

bool createDirectoryPath(const std::string& path) {
    return platform::createFolders(path, ACCESSPERMS, platform::Permissions::Default);
}

bool renamePathToPath(const std::string& from, const std::string& to) {
    const platform::UniqueFd fromFolder = openFolderOf(from);
    const platform::UniqueFd toFolder = openFolderOf(to);
    return fromFolder && toFolder &&
           platform::renameIn(fromFolder.get(), platform::nameOf(from), toFolder.get(), platform::nameOf(to),
                              platform::RenameRule::Replacing);
}

bool copyContentOfFileToFile(const std::string& source, const std::string& destination) {
    // The source is opened first, so a missing one leaves an existing destination as it was
    // instead of truncated.
    const platform::UniqueFd input = openLogFile(source, O_RDONLY);
    if (!input) return false;
    platform::UniqueFd output = openLogFile(destination, O_WRONLY | O_CREAT | O_TRUNC);
    if (!output) return false;
    // close is part of the test because a file system may report a failed write only then.
    if (platform::copyToEnd(input.get(), output.get()) && output.close()) return true;

    // The copy's failure is the one to report; a part that stays is a segment like the others.
    std::ignore = removeBelow(openFolderOf(destination), platform::nameOf(destination));
    return false;
}

bool utilGetCurrentOSVersion(int32_t& major, int32_t& minor, int32_t& patch) {
    IXELUtils::OSUtils::OSVersion version;
    if (!IXELUtils::OSUtils::GetCurrentOSVersion(version)) return false;
    major = version.major;
    minor = version.minor;
    patch = version.patch;
    return true;
}

}  // namespace ixel
