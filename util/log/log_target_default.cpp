/*
 * Turns log records into text lines and appends them to a file shared between threads and
 * processes. Registration settles the path, opens the stream and creates the file lock that
 * writing relies on. A record that passes the level test is expanded first; then the mutex and the
 * file lock are taken, in that order, the size check runs if it is due, and the line is formatted
 * and written. Formatting also notes the record's time, which decides when the next size check is
 * due.
 */
#include "util/log/log_target_default.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <tuple>

#include "platform/io.h"
#include "platform/process_table.h"
#include "util/log/log_folders.h"
#include "util/log/log_text.h"
#include "util/log/log_utils.h"

namespace ixel {
namespace {

constexpr std::string_view kSeparator = " | ";
constexpr int kLockProjectId = 11;
constexpr size_t kMessageBufferSize = 4096;
constexpr time_t kSecondsBetweenSegmentChecks = 900;

constexpr std::array<std::pair<Log_Level, const char*>, 7> kLevelNames = {{
    {Log_Level::Trace, "TRACE"},
    {Log_Level::Debug, "DEBUG"},
    {Log_Level::Info, "INFO"},
    {Log_Level::Warn, "WARN"},
    {Log_Level::Error, "ERROR"},
    {Log_Level::Fatal, "FATAL"},
    {Log_Level::None, "NONE"},
}};

// An unreadable version counts as a system with thread ids. Version 10.5 gives false; 10.6 and
// 11.0 give true.
bool systemHasThreadIds() {
    int32_t major = 0, minor = 0, patch = 0;
    return !(utilGetCurrentOSVersion(major, minor, patch) && major <= 10 && minor <= 5);
}

// A JSON web token: two Base64 texts that each begin with `{"`, joined by a full stop.
bool carriesAccessToken(std::string_view message) {
    // The second search starts at the first "eyJ", so one such text alone does not match. Without
    // any "eyJ" the start is npos, and the outer search finds nothing either.
    return message.find(".eyJ", message.find("eyJ")) != message.npos;
}

// Without arguments the format is the message itself, so a percent sign in it stays as it is. With
// them the text is cut to 4094 bytes: getLogMessage keeps back one byte of the 4096, and vsnprintf
// needs one for the closing null.
std::string messageOf(const LogRecord& record) {
    if (!record.arguments) return record.format;
    std::array<char, kMessageBufferSize> buffer{};
    getLogMessage(buffer, record.format, record.arguments);
    return buffer.data();
}

}  // namespace

LogTargetDefault::LogTargetDefault(const char* identifier, std::chrono::milliseconds lockTimeout)
    : LogTargetBase(identifier), lockTimeout_(lockTimeout), showsThreadId_(systemHasThreadIds()) {}

bool LogTargetDefault::SetStreamHandle(platform::UniqueFd& stream) {
    stream = openLogFile(path_, O_WRONLY | O_APPEND | O_CREAT);
    return static_cast<bool>(stream);
}

bool LogTargetDefault::SetStreamPath(const std::string& fileName) {
    std::string path;
    if (!getTempPath(path) || !appendPath(path, fileName)) return false;
    path_ = path;
    return true;
}

bool LogTargetDefault::onRegisterTarget() {
    const std::lock_guard lock(streamMutex_);
    if (!enabled_ || (path_.empty() && !SetStreamPath(fileName_)) || !SetStreamHandle(stream_)) return false;

    // Every line waits for the lock, so a log without one would take none.
    if (!fileLock_.create(path_, kLockProjectId)) {
        stream_.close();
        return false;
    }
    lastSegmentCheck_ = lastRecordTime_ = time(nullptr);
    if (takeFileLock()) {
        const platform::ScopeGuard release([&] { std::ignore = fileLock_.release(); });
        SegmentLogFile();
    }
    registered_ = true;
    return true;
}

bool LogTargetDefault::onUnregisterTarget() {
    const std::lock_guard lock(streamMutex_);
    stream_.close();
    // Nobody is left to tell: a lock that could not be left keeps one user too many.
    std::ignore = fileLock_.finalize();
    registered_ = false;
    return true;
}

bool LogTargetDefault::writeLog(const LogRecord& record) {
    if (getLogLevel() > record.level || !record.format) return true;
    const std::string message = messageOf(record);

    const std::lock_guard lock(streamMutex_);
    if (!takeFileLock()) return true;
    const platform::ScopeGuard release([&] { std::ignore = fileLock_.release(); });

    // lastRecordTime_ still belongs to the previous line here. With the last check at 1000 and
    // lines at 1500 and 1900, the line at 1900 is written without a check and the one after it
    // brings the check. A failed check leaves lastSegmentCheck_ alone, so the next record tries
    // again.
    if (lastRecordTime_ - lastSegmentCheck_ >= kSecondsBetweenSegmentChecks && SegmentLogFile()) {
        lastSegmentCheck_ = lastRecordTime_;
    }
    if (!stream_) SetStreamHandle(stream_);
    WriteStream(formatLog(record, message));
    return true;
}

bool LogTargetDefault::takeFileLock() {
    // The caller must hold streamMutex_, which guards lockIsStuck_, and may release the file lock
    // only if this returns true.
    const bool taken = lockIsStuck_ ? fileLock_.signal() : fileLock_.wait(lockTimeout_);
    lockIsStuck_ = !taken;
    return taken;
}

void LogTargetDefault::WriteStream(const std::string& line) {
    // The log has nowhere to say that its own line was lost.
    std::ignore = platform::writeAll(stream_.get(), line + '\n');
}

std::string LogTargetDefault::getLogLevelString(Log_Level level) {
    for (const auto& [known, name] : kLevelNames) {
        if (known == level) return name;
    }
    return "ALL";
}

std::string LogTargetDefault::formatLog(const LogRecord& record, std::string_view message) {
    Log_Level level = record.level;
    // The level test in writeLog has already passed with the record's own level, so raising it
    // here changes only what the line shows.
    if (carriesAccessToken(message)) {
        message = "Found access/device token. Log skipped.";
        level = Log_Level::Warn;
    }

    std::string line;
    const auto addField = [&](std::string_view field) { line.append(field).append(kSeparator); };
    addField(getTimeStr(record.time));
    addField("[" + getLogLevelString(level) + "]");
    for (const char* context : record.context) {
        addField(escapeControlCharacters(context ? context : ""));
    }
    addField(getCurrentThreadID());
    return line.append(escapeControlCharacters(message));
}

// Must run under streamMutex_, since it updates lastRecordTime_. Zero stands for the present time.
// For 1500045 the seconds are 1500 and the fraction is ":045".
std::string LogTargetDefault::getTimeStr(uint64_t milliseconds) {
    if (milliseconds == 0) {
        timeval now{};
        getCurrentTime(now);
        milliseconds = now.tv_sec * 1000 + now.tv_usec / 1000;
    }
    lastRecordTime_ = static_cast<time_t>(milliseconds / 1000);

    std::array<char, sizeof ":999"> fraction;
    snprintf(fraction.data(), fraction.size(), ":%.3d", static_cast<int>(milliseconds % 1000));
    return formatLocalTime(lastRecordTime_, "%x %X") + fraction.data();
}

std::string LogTargetDefault::getCurrentThreadID() const {
    return showsThreadId_ ? getStringFromInt(platform::currentThreadId()) : "";
}

}  // namespace ixel
