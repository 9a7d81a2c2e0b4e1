#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

// The machine's processes. Any of them may end at any moment, and only root may look into those of other
// users; a question about such a process gets no answer.
namespace platform {

struct Process {
    pid_t id = 0;
    std::string commandName;  // cut to `kCommandNameLimit` characters
    uid_t effectiveUser = 0;
};

inline constexpr size_t kCommandNameLimit = 15;

// In the order of their ids, without the zombies. Nothing when the table cannot be read.
[[nodiscard]] std::optional<std::vector<Process>> processTable();

// The file that the process runs, even if it has since been deleted. For a script that is the interpreter.
[[nodiscard]] std::optional<std::string> executablePath(pid_t process);

// The path that was given to start it, which may be relative, a link or a script. Where the system keeps that
// from the caller, the executable's path stands in.
[[nodiscard]] std::optional<std::string> startPath(pid_t process);

// Who had which file open or mapped when this object was made.
class FileHolders {
public:
    FileHolders();

    // In the order of their ids, each process once.
    std::vector<pid_t> of(const std::string& path) const;

private:
    using FileId = std::pair<dev_t, ino_t>;

    void add(FileId file, pid_t process);
    void addFileAt(const std::string& path, pid_t process);
    void addOpenFiles(pid_t process);
    void addMappedFiles(pid_t process);

    std::map<FileId, std::vector<pid_t>> holders_;
};

// The kernel's id of the calling thread.
pid_t currentThreadId();

}  // namespace platform
