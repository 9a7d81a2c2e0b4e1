#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "nbtav/abstract_logger.h"

namespace IXELUtils {

// Starting, listing and ending processes. Nothing is kept between calls; any thread may call.
namespace ProcessUtils {

struct ProcessInfo {
    int32_t processId = 0;
    std::string executableName;
    std::string displayName;     // an application's bundle name, else the executable name
    std::string executablePath;  // empty when it cannot be read
};

// From the path of a held file to the start path of each process that holds it.
using HolderMap = std::multimap<std::string, std::string>;

// Starts a program file or an application bundle; true when it started, however it ends, unless it ran with
// a user's rights past its time limit and was ended. With `wait`, `exitStatus` receives its exit code, or
// 128 plus the signal that ended it. `bringToFront` launches it as an application of its own, which is
// never waited for. `processId` is not written. What a program with a user's rights writes is logged.
[[nodiscard]] bool LaunchProcess(const std::string& path, const std::vector<std::string>& arguments,
                                 unsigned long& processId, bool wait, unsigned long& exitStatus,
                                 bool bringToFront, ixel::AbstractLogger* logger = nullptr);

// The same as the console user, and false when there is none. Only the child changes its ids; a host that
// is not root launches as itself.
[[nodiscard]] bool LaunchProcessDeElevated(const std::string& path, const std::vector<std::string>& arguments,
                                           unsigned long& processId, bool wait, unsigned long& exitStatus,
                                           bool bringToFront, ixel::AbstractLogger* logger = nullptr);

// Starts an application, given by its path or by its name in the Applications folder, and discards its
// output.
[[nodiscard]] bool LaunchAppViaOpen(const std::string& application, const std::vector<std::string>& arguments,
                                    ixel::AbstractLogger* logger = nullptr);

// Hands the URL to the console user's default handler. False when the opener cannot be started.
[[nodiscard]] bool OpenURL(const std::string& url);

// Replaces `processes`. True exactly when the process table was read.
[[nodiscard]] bool GetRunningProcesses(std::vector<ProcessInfo>& processes);

// Counts the processes whose file name equals `name`, or holds a match of it as a regular expression,
// ignoring case either way. A plain name that ends in ".app" also matches anywhere in the start path. An
// empty `userName` or `pathPrefix` stands for any.
int GetProcessInstancesCount(const std::string& name, bool useRegularExpression, const std::string& userName);
int GetProcessInstancesCountForGivenPath(const std::string& name, const std::string& pathPrefix,
                                         bool useRegularExpression, const std::string& userName);
int GetUserProcessInstancesCount(const std::string& name, bool useRegularExpression);

// Kills the processes whose file name is exactly `name` (any with `pathOnly`), whose start path begins
// with `pathPrefix` and whose owner is `userName`. An empty name, or with `pathOnly` an empty prefix,
// selects nothing. Answers their number, or -1 when the table cannot be read or a process could not be
// signalled; `failedName` then names the last such. Does not wait for them to end.
int KillAllProcessInstancesEx(const std::string& name, std::string& failedName, const std::string& pathPrefix,
                              bool pathOnly, const std::string& userName);
void KillAllProcessInstances(const std::string& name, const std::string& pathPrefix, bool pathOnly,
                             const std::string& userName);
void KillAllUserProcessInstances(const std::string& name, const std::string& pathPrefix, bool pathOnly);

// The same selection, asked to end with SIGTERM.
void QuitAllProcessInstances(const std::string& name, const std::string& pathPrefix, bool pathOnly,
                             const std::string& userName);

// The account name of the real user, empty when there is none. Always 0.
int GetProcessUserName(std::string& userName);

// Appends the start paths of the processes that have the file open or mapped. True when there is a
// holder, even one whose start path cannot be read.
[[nodiscard]] bool GetPathsOfProcessesUsingFileAtPath(const std::string& path,
                                                      std::vector<std::string>& holders);

// The same for a file, or for every file below a folder.
[[nodiscard]] bool GetPathOfProcessesUsingFilesAtPath(const std::string& path, HolderMap& holders,
                                                      bool stopAtFirst);

// Answers true and reports no holder.
[[nodiscard]] bool GetListOfProcessesUsingFilesAtPath(const std::string& path, HolderMap& holders);

}  // namespace ProcessUtils

// Like `GetRunningProcesses`, as (executable name, display name). The name of a process that is not an
// application stays as the kernel has cut it.
[[nodiscard]] bool GetRunningApplicationNamePairs(std::vector<std::pair<std::string, std::string>>& names);

// The path with which the process was started. False, and empty, when it cannot be read.
[[nodiscard]] bool getProcessNameFromPID(int processId, std::string& startPath);

[[nodiscard]] bool ifProcessNameOfTypeApp(const std::string& name);

}  // namespace IXELUtils
