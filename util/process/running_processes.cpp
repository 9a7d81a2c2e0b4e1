// The part of ProcessUtils that lists, counts and ends processes.

#include <unistd.h>

#include <csignal>
#include <optional>

#include "platform/applications.h"
#include "platform/process_table.h"
#include "platform/users.h"
#include "util/process/process_utils.h"
#include "util/text/string_utils.h"

namespace IXELUtils {
namespace {

using platform::Process;
using ProcessInfo = ProcessUtils::ProcessInfo;

constexpr int kFailed = -1;

// What follows the last "/", or all of a path that has none.
std::string lastComponent(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

std::string accountName(uid_t id) {
    return platform::userWithId(id).value_or(platform::User{}).name;
}

std::string currentUserName() {
    return accountName(getuid());
}

// The file that the kernel took the command name from: the executable, or the script or link that was
// started. Empty for a process that has renamed itself.
std::string namesakeOf(const Process& process, const std::string& executable) {
    const auto fits = [&](const std::string& path) {
        return lastComponent(path).substr(0, platform::kCommandNameLimit) == process.commandName;
    };
    if (executable.empty() || fits(executable)) return executable;
    const std::string startPath = platform::startPath(process.id).value_or("");
    return fits(startPath) ? startPath : "";
}

std::optional<ProcessInfo> asApplication(const Process& process, const std::string& executable) {
    const auto bundle = executable.starts_with('/') ? platform::bundleAround(executable) : std::nullopt;
    const auto info = bundle ? platform::bundleInfo(*bundle) : std::nullopt;
    if (!info) return std::nullopt;

    const std::string name = lastComponent(executable);
    const std::string bundleName = info->stringAt("CFBundleName").value_or("");
    return ProcessInfo{process.id, name, bundleName.empty() ? name : bundleName, executable};
}

enum class CutNames { Keep, Restore };

ProcessInfo describe(const Process& process, CutNames cutNames) {
    const std::string executable = platform::executablePath(process.id).value_or("");
    if (auto application = asApplication(process, executable)) return *application;

    // A bundle's executable may be a script.
    const std::string namesake = namesakeOf(process, executable);
    if (auto application = asApplication(process, namesake)) return *application;

    const bool restore = cutNames == CutNames::Restore && !namesake.empty();
    const std::string name = restore ? lastComponent(namesake) : process.commandName;
    return {process.id, name, name, executable};
}

struct Instance {
    pid_t id;
    std::string startPath;
};

// The processes that pass both filters; an empty one lets all through. Nothing when the table cannot be read.
std::optional<std::vector<Instance>> instancesOf(const std::string& pathPrefix, const std::string& userName) {
    const auto table = platform::processTable();
    if (!table) return std::nullopt;

    std::vector<Instance> instances;
    for (const Process& process : *table) {
        if (!userName.empty() && accountName(process.effectiveUser) != userName) continue;
        const auto startPath = platform::startPath(process.id);
        if (startPath && startPath->starts_with(pathPrefix)) instances.push_back({process.id, *startPath});
    }
    return instances;
}

bool countsAs(const std::string& name, bool useRegularExpression, const std::string& startPath) {
    constexpr bool kCaseSensitive = false;
    const std::string fileName = lastComponent(startPath);
    if (useRegularExpression) return StringUtils::MatchRegularExpression(name, fileName, kCaseSensitive);
    return StringUtils::EqualsIgnoringCase(fileName, name) ||
           (ifProcessNameOfTypeApp(name) && startPath.find(name) != std::string::npos);
}

int signalInstances(int signal, const std::string& name, std::string& failedName,
                    const std::string& pathPrefix, bool pathOnly, const std::string& userName) {
    if (pathOnly ? pathPrefix.empty() : name.empty()) return 0;
    const auto instances = instancesOf(pathPrefix, userName);
    if (!instances) return kFailed;

    int count = 0;
    bool failed = false;
    for (const auto& [id, startPath] : *instances) {
        const std::string fileName = startPath.find('/') == std::string::npos ? "" : lastComponent(startPath);
        if (!pathOnly && fileName != name) continue;
        ++count;
        if (kill(id, signal) != 0) {
            failed = true;
            failedName = fileName;
        }
    }
    return failed ? kFailed : count;
}

}  // namespace

bool ProcessUtils::GetRunningProcesses(std::vector<ProcessInfo>& processes) {
    processes.clear();
    const auto table = platform::processTable();
    if (!table) return false;
    for (const Process& process : *table) {
        processes.push_back(describe(process, CutNames::Restore));
    }
    return true;
}

bool GetRunningApplicationNamePairs(std::vector<std::pair<std::string, std::string>>& names) {
    names.clear();
    const auto table = platform::processTable();
    if (!table) return false;
    for (const Process& process : *table) {
        const ProcessInfo info = describe(process, CutNames::Keep);
        names.emplace_back(info.executableName, info.displayName);
    }
    return true;
}

bool getProcessNameFromPID(int processId, std::string& startPath) {
    startPath = platform::startPath(processId).value_or("");
    return !startPath.empty();
}

bool ifProcessNameOfTypeApp(const std::string& name) {
    return name.ends_with(".app");
}

int ProcessUtils::GetProcessInstancesCount(const std::string& name, bool useRegularExpression,
                                           const std::string& userName) {
    return GetProcessInstancesCountForGivenPath(name, "", useRegularExpression, userName);
}

int ProcessUtils::GetProcessInstancesCountForGivenPath(const std::string& name, const std::string& pathPrefix,
                                                       bool useRegularExpression,
                                                       const std::string& userName) {
    int count = 0;
    for (const Instance& instance : instancesOf(pathPrefix, userName).value_or(std::vector<Instance>{})) {
        if (countsAs(name, useRegularExpression, instance.startPath)) ++count;
    }
    return count;
}

int ProcessUtils::GetUserProcessInstancesCount(const std::string& name, bool useRegularExpression) {
    return GetProcessInstancesCount(name, useRegularExpression, currentUserName());
}

int ProcessUtils::KillAllProcessInstancesEx(const std::string& name, std::string& failedName,
                                            const std::string& pathPrefix, bool pathOnly,
                                            const std::string& userName) {
    return signalInstances(SIGKILL, name, failedName, pathPrefix, pathOnly, userName);
}

void ProcessUtils::KillAllProcessInstances(const std::string& name, const std::string& pathPrefix,
                                           bool pathOnly, const std::string& userName) {
    std::string failedName;
    KillAllProcessInstancesEx(name, failedName, pathPrefix, pathOnly, userName);
}

void ProcessUtils::KillAllUserProcessInstances(const std::string& name, const std::string& pathPrefix,
                                               bool pathOnly) {
    KillAllProcessInstances(name, pathPrefix, pathOnly, currentUserName());
}

void ProcessUtils::QuitAllProcessInstances(const std::string& name, const std::string& pathPrefix,
                                           bool pathOnly, const std::string& userName) {
    std::string failedName;
    signalInstances(SIGTERM, name, failedName, pathPrefix, pathOnly, userName);
}

int ProcessUtils::GetProcessUserName(std::string& userName) {
    userName = currentUserName();
    return 0;
}

}  // namespace IXELUtils
