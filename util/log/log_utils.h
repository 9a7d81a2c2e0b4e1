#pragma once

#include <sys/time.h>

#include <cstdarg>
#include <cstdint>
#include <span>
#include <string>

#include "platform/answer.h"

// The logging facility's own time, path and file functions. Unlike their counterparts in the rest of the
// library they never log. A failure leaves the outputs untouched.
namespace ixel {

void getCurrentTime(timeval& now);

// `time` in the local zone by a strftime format; empty on failure.
std::string formatLocalTime(time_t time, const char* format);

// "2026-12-19 12-16-26".
bool getDatetime(std::string& text);

// "2026-12-19", that many days from now.
bool getOffSetDate(std::string& text, int days);

// Like vsnprintf, but leaves the buffer's last byte alone and `arguments` unconsumed. 0 without arguments.
int getLogMessage(std::span<char> buffer, const char* format, va_list* arguments);

std::string getStringFromInt(int number);

bool appendPath(std::string& path, const std::string& component);
bool removeLastPathComponent(std::string& path);
bool isFileName(const std::string& text);
bool getFilePathBaseName(const std::string& path, std::string& name);

// Extensions come and go without their ".", and belong to the last component.
bool addFileExtension(std::string& path, const std::string& extension);
bool removeFileExtension(std::string& path);
bool changeFileExtension(std::string& path, const std::string& extension);
bool getFileExtension(const std::string& path, std::string& extension);

// "ZOV.log" becomes "ZOV 2026-12-19 12-16-26.log". Always true.
bool appendTimeStampToFile(std::string& path);

// Any item but a folder is a file here.
platform::Presence fileExistsAtPath(const std::string& path);
platform::Presence folderExitsAtPath(const std::string& path);
[[nodiscard]] bool getFileSize(const std::string& path, int64_t& size);
[[nodiscard]] bool createDirectoryPath(const std::string& path);

// These two are safe in a log folder (see log_folders.h). A copy that fails halfway is removed.
bool renamePathToPath(const std::string& from, const std::string& to);
bool copyContentOfFileToFile(const std::string& source, const std::string& destination);

bool utilGetCurrentOSVersion(int32_t& major, int32_t& minor, int32_t& patch);

}  // namespace ixel
