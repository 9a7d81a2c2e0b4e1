#pragma once

#include <chrono>
#include <ctime>
#include <mutex>
#include <string>
#include <string_view>

#include "util/log/binary_lock.h"
#include "util/log/log_target_base.h"

namespace ixel {

// Appends one line per record to a file that any number of threads and processes may share:
//
//     12/19/26 12:16:26:045 | [INFO] | six | context | texts | one | by | one | thread id | message
//
// Control characters in the message and the context texts are written as escapes, so that a record stays one
// line. A message that carries an access token is replaced by a notice. The file's size is checked for
// rotation at registration and after every 15 minutes of log time.
class LogTargetDefault : public LogTargetBase {
public:
    // Whoever keeps the file's lock for longer than `lockTimeout` holds this target up once. From then on its
    // lines are dropped without waiting, until one finds the lock free.
    explicit LogTargetDefault(const char* identifier,
                              std::chrono::milliseconds lockTimeout = std::chrono::seconds(10));

    bool SetStreamHandle(platform::UniqueFd& stream) override;
    bool onRegisterTarget() override;
    bool onUnregisterTarget() override;

    // Always true: a line that cannot be written is dropped.
    bool writeLog(const LogRecord& record) override;

    // Writes `line` and a line feed in one piece.
    virtual void WriteStream(const std::string& line);

    // Chooses a file directly in the console user's Logs folder.
    bool SetStreamPath(const std::string& fileName);

    static std::string getLogLevelString(Log_Level level);

    // Once the file has reached 10 MiB (20 at debug level, 50 at trace level), copies it to a segment named
    // "NAME date time.EXT" and empties it in place, which keeps its lock and other writers' descriptors
    // valid. Then keeps two segments, unless the file "ilm.trace" beside it reads "keeplogs". False when the
    // size cannot be read or the file cannot be opened again.
    bool SegmentLogFile();

    // Empties the file and leaves the stream closed.
    bool cleanFile();

    // Deletes everything in the file's folder that begins with its base name, except the file itself and the
    // segments of the last `days` days. Always false.
    bool removeLogFilesBeforeNDays(int days);

    // The same for `count` days, and of those segments only the newest `count` stay.
    bool removeLogFilesExceptLastN(int count);

    // Gives the file a segment's name, unless that is taken.
    bool renameLogFile();
    const std::string& getRenamedFilePath() const { return renamedPath_; }

private:
    bool takeFileLock();
    std::string formatLog(const LogRecord& record, std::string_view message);
    std::string getTimeStr(uint64_t milliseconds);
    std::string getCurrentThreadID() const;

    // The file lock orders the writers of all processes; the mutex guards this object's members.
    std::mutex streamMutex_;
    BinaryLock fileLock_;
    const std::chrono::milliseconds lockTimeout_;
    bool lockIsStuck_ = false;
    const bool showsThreadId_;
    std::string renamedPath_;
    time_t lastSegmentCheck_ = 0;
    time_t lastRecordTime_ = 0;
};

}  // namespace ixel
