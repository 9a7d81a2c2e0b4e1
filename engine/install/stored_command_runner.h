#pragma once

#include "commands/entry_points.h"
#include "engine/install/stored_command_files.h"
#include "nbtav/status.h"
#include "util/log/host_log.h"

namespace platform {
class ChangedVolumes;
}

namespace NB {

class RunningTask;

// Runs a package's stored uninstall or repair file as well as it can: a file that is missing or has been
// altered, and a command that fails, are only logged. A file that the disk fails to give, or one of whose
// paths the disk cannot tell, throws CException with the machine's fault before any command runs; so does an
// uninstall file whose commands cannot be made, and any file for whose commands memory runs out. The commands
// are those of the bytes whose digest was checked. A cancel throws EException unless the commands have begun.
// An uninstall that leaves a file or folder in place for any reason but its absence, and a command that fails
// because the disk fails, fills up or has turned read-only, still run every command, and then throw
// CException with the status of the first such failure: the machine's fault where the system names one. What
// the commands change is noted in `changed`, for the caller to flush before it records the outcome.
class StoredCommandRunner {
public:
    StoredCommandRunner(RunningTask& task, StoredFileKind kind, const HostLog& log,
                        platform::ChangedVolumes& changed);

    void loadCommands();
    void executeCommands();

private:
    struct Wording {
        const char* subject;  // at the start of a sentence
        const char* data;
        const char* file;
        const char* commands;
    };

    // Reads the file into `content_`.
    bool isFileIntact();

    // NBTAV_OK for a failure that is only a warning.
    nbtavStatus failureStatus(const NBCommand& command, CommandResult result,
                              const NBErrorDetail& detail) const;

    RunningTask& task_;
    const HostLog log_;
    const StoredFileKind kind_;
    const StoredCommandFile& file_;
    const Wording words_;
    const NBProperty bag_;
    platform::ChangedVolumes& changed_;
    std::string content_;
    CommandList commands_;
};

}  // namespace NB
