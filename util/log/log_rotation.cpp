// The half of LogTargetDefault that keeps its file small and its folder tidy.

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <tuple>
#include <vector>

#include "platform/file_tree.h"
#include "platform/io.h"
#include "util/log/log_folders.h"
#include "util/log/log_target_default.h"
#include "util/log/log_utils.h"

namespace ixel {
namespace {

namespace fs = std::filesystem;

constexpr int64_t kMebibyte = 1024 * 1024;
constexpr int kSegmentsToKeep = 2;

int64_t rotationThreshold(Log_Level level) {
    if (level == Log_Level::Trace) return 50 * kMebibyte;
    if (level == Log_Level::Debug) return 20 * kMebibyte;
    return 10 * kMebibyte;
}

bool isRetentionSwitchedOff(const fs::path& logFile) {
    constexpr std::string_view kKeepLogs = "keeplogs";
    const platform::UniqueFd marker = openLogFile(logFile.parent_path() / "ilm.trace", O_RDONLY);
    // One byte more is read than the word has, and a last one ends the text.
    std::array<char, kKeepLogs.size() + 2> text{};
    // A marker that cannot be read holds no word.
    if (marker) std::ignore = platform::readUpTo(marker.get(), std::span(text).first(kKeepLogs.size() + 1));
    return text.data() == kKeepLogs;
}

// Appends the paths below `folder` that begin with `prefix`, relative to the folder that `above` names, and
// what lies in such folders. What cannot be read is passed over.
void collectBeginningWith(int folder, const std::string& above, const std::string& prefix,
                          std::vector<std::string>& entries) {
    std::vector<platform::FolderEntry> listing;
    std::ignore = platform::readFolder(folder, listing);
    for (const platform::FolderEntry& entry : listing) {
        std::string path = above.empty() ? entry.name : above + "/" + entry.name;
        if (!path.starts_with(prefix)) continue;
        if (entry.isFolder) {
            if (const platform::UniqueFd inner = platform::openRealFolder(folder, entry.name)) {
                collectBeginningWith(inner.get(), path, prefix, entries);
            }
        }
        entries.push_back(std::move(path));
    }
}

// The relative paths below the open `folder` that begin with `prefix`, in ascending order.
std::vector<std::string> entriesBeginningWith(int folder, const std::string& prefix) {
    std::vector<std::string> entries;
    collectBeginningWith(folder, "", prefix, entries);
    std::ranges::sort(entries);
    return entries;
}

// Deletes what begins with the log's base name, except the log and the newest `count` segments of the last
// `days` days.
void applyRetention(const fs::path& logFile, int days, size_t count) {
    const platform::UniqueFd folder = openFolderOf(logFile);
    if (days <= 0 || !folder) return;

    const std::string baseName = logFile.stem();
    std::vector<std::string> dayPrefixes;
    for (int age = 0; age < days; ++age) {
        if (std::string date; getOffSetDate(date, -age)) dayPrefixes.push_back(baseName + " " + date);
    }

    // Backwards, so that the newest segment comes first and a folder after its content.
    const std::vector<std::string> entries = entriesBeginningWith(folder.get(), baseName);
    size_t kept = 0;
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
        if (*entry == logFile.filename().native()) continue;
        const auto isOfDay = [&](const std::string& prefix) { return entry->starts_with(prefix); };
        if (kept < count && std::ranges::any_of(dayPrefixes, isOfDay)) {
            ++kept;
        } else {
            // A segment that stays is taken by the next rotation.
            std::ignore = removeBelow(folder, *entry);
        }
    }
}

}  // namespace

bool LogTargetDefault::SegmentLogFile() {
    int64_t size = 0;
    if (!getFileSize(path_, size)) return false;
    if (size < rotationThreshold(getLogLevel())) return true;

    std::string segment = path_;
    appendTimeStampToFile(segment);
    if (copyContentOfFileToFile(path_, segment)) cleanFile();
    const bool reopened = SetStreamHandle(stream_);
    if (!isRetentionSwitchedOff(path_)) removeLogFilesExceptLastN(kSegmentsToKeep);
    return reopened;
}

bool LogTargetDefault::cleanFile() {
    stream_.close();
    return static_cast<bool>(openLogFile(path_, O_WRONLY | O_CREAT | O_TRUNC));
}

bool LogTargetDefault::removeLogFilesBeforeNDays(int days) {
    applyRetention(path_, days, SIZE_MAX);
    return false;
}

bool LogTargetDefault::removeLogFilesExceptLastN(int count) {
    applyRetention(path_, count, count);
    return false;
}

bool LogTargetDefault::renameLogFile() {
    std::string renamed = path_;
    appendTimeStampToFile(renamed);
    // A name that cannot be examined is not taken for free.
    if (!fileExistsAtPath(renamed).isAbsent() || !renamePathToPath(path_, renamed)) return false;
    renamedPath_ = renamed;
    return true;
}

}  // namespace ixel
