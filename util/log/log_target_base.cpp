/*
 * Holds the settings of a log target: its identifier, level and file. A requested level is first
 * compared with marker files in the Logs folder, which are looked up by the current file name.
 * setLogFile chooses folder and name, and moveToFile has the file opened through SetStreamHandle;
 * if any of this fails, the target is disabled.
 */
#include "util/log/log_target_base.h"

#include <algorithm>

#include "util/log/log_folders.h"
#include "util/log/log_utils.h"

namespace ixel {
namespace {

constexpr const char* kDefaultFileName = "IXEL.log";
constexpr const char* kDefaultFolder = "Brightvale/WUP";
constexpr const char* kCommonMarkerName = "ilm";

Log_Level levelAfterMarkers(Log_Level requested, const std::string& fileName) {
    std::string logsFolder;
    if (!getTempPath(logsFolder)) return requested;

    const auto isMarked = [&](std::string name, const std::string& extension) {
        std::string path = logsFolder;
        return changeFileExtension(name, extension) && appendPath(path, name) &&
               fileExistsAtPath(path).isPresent();
    };
    // The file's own markers go before the common ones: with "IXEL.debug" and "ilm.trace" both
    // present, a request for Info gives Debug.
    for (const char* name : {fileName.c_str(), kCommonMarkerName}) {
        if (isMarked(name, "trace")) return Log_Level::Trace;
        if (isMarked(name, "debug")) return std::min(requested, Log_Level::Debug);
    }
    return requested;
}

// A default folder that exists already keeps its owner and mode.
std::optional<std::string> defaultFolder() {
    std::string folder;
    if (!getTempPath(folder) || !appendPath(folder, kDefaultFolder)) return std::nullopt;
    // A folder that cannot be examined is made again, which then fails with the reason.
    return folderExitsAtPath(folder).isPresent() ? folder : createSharedLogFolder(kDefaultFolder);
}

bool isGiven(const char* text) {
    return text && *text;
}

}  // namespace

LogTargetBase::LogTargetBase(const char* identifier) {
    setIdentifier(identifier);
    setDefaultValues();
}

void LogTargetBase::setDefaultValues() {
    fileName_ = kDefaultFileName;
    path_.clear();
    enabled_ = true;
    registered_ = false;
    refCount_ = 0;
    // Comes after the file name is set, since the markers are looked up by it.
    setLogLevel(Log_Level::Info);
}

bool LogTargetBase::setIdentifier(const char* identifier) {
    if (identifier) identifier_ = identifier;
    return identifier != nullptr;
}

void LogTargetBase::setLogLevel(Log_Level level) {
    // Markers are examined during this call only, so one that is added later counts from the next
    // call on.
    level_ = levelAfterMarkers(level, fileName_);
}

bool LogTargetBase::setLogFile(const char* fileName, const char* folder) {
    const std::optional<std::string> chosenFolder = isGiven(folder) ? folder : defaultFolder();
    // A null or empty name keeps the current file name, so a target can change its folder alone.
    enabled_ = chosenFolder && moveToFile(isGiven(fileName) ? fileName : fileName_, *chosenFolder);
    return enabled_;
}

bool LogTargetBase::moveToFile(const std::string& fileName, const std::string& folder) {
    std::string path = folder;
    if (!isFileName(fileName) || !appendPath(path, fileName)) return false;
    // A refused name has left both fields as they were; from here on they keep the new file even
    // if opening it fails.
    path_ = path;
    fileName_ = fileName;

    // Until the target is registered, the file is opened only to see whether that works, and this
    // descriptor closes on return.
    platform::UniqueFd trial;
    return SetStreamHandle(registered_ ? stream_ : trial);
}

}  // namespace ixel
