#include "util/log/log_utils.h"

#include <fcntl.h>

#include <array>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "nbtav/os_utils.h"
#include "platform/file_tree.h"
#include "platform/io.h"
#include "util/log/log_folders.h"

namespace ixel {
namespace {

namespace fs = std::filesystem;

constexpr time_t kSecondsPerDay = 86400;

bool assignUnlessEmpty(std::string& output, std::string text) {
    if (text.empty()) return false;
    output = std::move(text);
    return true;
}

// "a/b/" names the same as "a/b".
fs::path withoutTrailingSlash(const fs::path& path) {
    return path.has_filename() ? path : path.parent_path();
}

bool copyBytes(int source, int destination) {
    std::array<char, 64 * 1024> chunk;
    while (const auto count = platform::readUpTo(source, chunk)) {
        if (!platform::writeAll(destination, {chunk.data(), *count})) return false;
        if (*count < chunk.size()) return true;
    }
    return false;
}

}  // namespace

void getCurrentTime(timeval& now) {
    gettimeofday(&now, nullptr);
}

std::string formatLocalTime(time_t time, const char* format) {
    tm local{};
    if (!localtime_r(&time, &local)) return {};
    std::array<char, 256> text;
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
    va_copy(copy, *arguments);
    const int length = vsnprintf(buffer.data(), buffer.size() - 1, format, copy);
    va_end(copy);
    return length;
}

std::string getStringFromInt(int number) {
    return std::to_string(number);
}

bool appendPath(std::string& path, const std::string& component) {
    return assignUnlessEmpty(path, fs::path(path) / fs::path(component).relative_path());
}

bool removeLastPathComponent(std::string& path) {
    return assignUnlessEmpty(path, withoutTrailingSlash(path).parent_path());
}

bool isFileName(const std::string& text) {
    return text.find('/') == std::string::npos;
}

bool getFilePathBaseName(const std::string& path, std::string& name) {
    name = withoutTrailingSlash(path).filename();
    return !name.empty();
}

bool addFileExtension(std::string& path, const std::string& extension) {
    if (path.empty() || extension.empty()) return false;
    path += "." + extension;
    return true;
}

bool removeFileExtension(std::string& path) {
    return assignUnlessEmpty(path, fs::path(path).replace_extension());
}

bool changeFileExtension(std::string& path, const std::string& extension) {
    std::string changed = path;
    return removeFileExtension(changed) && addFileExtension(changed, extension) &&
           assignUnlessEmpty(path, changed);
}

bool getFileExtension(const std::string& path, std::string& extension) {
    const std::string dotted = fs::path(path).extension();
    if (dotted.empty()) return false;
    extension = dotted.substr(1);
    return true;
}

bool appendTimeStampToFile(std::string& path) {
    std::string extension, stamp;
    getFileExtension(path, extension);
    getDatetime(stamp);
    removeFileExtension(path);
    path += " " + stamp;
    addFileExtension(path, extension);
    return true;
}

bool fileExistsAtPath(const std::string& path) {
    const auto status = platform::fileStatus(path);
    return status && !S_ISDIR(status->st_mode);
}

bool folderExitsAtPath(const std::string& path) {
    return platform::isFolder(path);
}

bool getFileSize(const std::string& path, int64_t& size) {
    const auto status = platform::linkStatus(path);
    if (status) size = status->st_size;
    return status.has_value();
}

bool createDirectoryPath(const std::string& path) {
    std::error_code error;
    fs::create_directories(path, error);
    return !error;
}

bool renamePathToPath(const std::string& from, const std::string& to) {
    const platform::UniqueFd fromFolder = openFolderOf(from);
    const platform::UniqueFd toFolder = openFolderOf(to);
    return renameat(fromFolder.get(), fs::path(from).filename().c_str(), toFolder.get(),
                    fs::path(to).filename().c_str()) == 0;
}

bool copyContentOfFileToFile(const std::string& source, const std::string& destination) {
    const platform::UniqueFd input = openLogFile(source, O_RDONLY);
    if (!input) return false;
    platform::UniqueFd output = openLogFile(destination, O_WRONLY | O_CREAT | O_TRUNC);
    if (!output) return false;
    if (copyBytes(input.get(), output.get()) && output.close()) return true;

    removeBelow(openFolderOf(destination), fs::path(destination).filename());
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
