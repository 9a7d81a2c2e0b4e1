// The part of ProcessUtils that starts programs.

#include <unistd.h>

#include <sstream>

#include "platform/applications.h"
#include "platform/child_process.h"
#include "platform/file_tree.h"
#include "platform/folders.h"
#include "platform/opener.h"
#include "platform/settings.h"
#include "util/log/log_hook.h"
#include "util/process/process_utils.h"

namespace IXELUtils {
namespace {

using platform::Launch;

constexpr LogHook kLog("ProcessUtils");

// A bundle stands for its executable.
std::string programAt(const std::string& path) {
    return platform::isFolder(path).isPresent() ? platform::bundleExecutable(path).value_or(path) : path;
}

// One line for a program that root will not start: it names the program and who can change it.
void logRefusal(const std::string& program, const platform::Place& place, const LogHook& log) {
    if (place.kind == platform::PlaceKind::Unattended) {
        log.warn("Not running the program '%s', which anyone may change while nobody is at the console",
                 program);
        return;
    }
    log.warn("Not running the program '%s' of %s (uid %u), who is neither root nor at the console", program,
             place.user ? place.user->name : std::string("an unknown user"), place.owner);
}

// What a program that ran with a user's rights wrote, a log line for each of its lines.
void logOutput(const std::string& program, const std::string& output, const LogHook& log) {
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        log.info("Program '%s' wrote: %s", program, line);
    }
}

// A program that ran past its time limit was started, but did not do its work.
bool didItsWork(const platform::ChildResult& result) {
    return result.started() && !result.outOfTime;
}

platform::ChildResult launch(platform::Command command, bool wait, unsigned long& exitStatus,
                             bool asApplication, const LogHook& log) {
    if (!platform::fileStatus(command.program).isPresent()) return {};

    log.debug("Launch Process at path %s", command.program);
    for (int index = 0; const std::string& argument : command.arguments) {
        log.debug("Launch Process With Arg %d : %s", index++, argument);
    }
    command.program = programAt(command.program);
    if (!asApplication) log.info("Launch Process With Task ");

    const bool waits = wait && !asApplication;
    const platform::ChildResult result = waits ? platform::run(command) : platform::spawn(command);
    if (result.launch == Launch::Refused) logRefusal(command.program, result.place, log);
    logOutput(command.program, result.output, log);
    if (waits && result.started()) exitStatus = result.status;
    if (result.outOfTime) {
        log.error(
            "Ended the program '%s' with its process group: it ran with a user's rights for longer than "
            "NBTAV_PROGRAM_TIME_LIMIT, %lld seconds",
            command.program, static_cast<long long>(platform::settings::programTimeLimit().count()));
    }
    return result;
}

std::optional<std::string> findApplication(const std::string& nameOrPath) {
    if (nameOrPath.find('/') != std::string::npos) return nameOrPath;

    const std::string bundleName = ifProcessNameOfTypeApp(nameOrPath) ? nameOrPath : nameOrPath + ".app";
    for (const auto type : {platform::FolderType::Applications, platform::FolderType::Utilities}) {
        const auto folder = platform::machineFolderPath(type);
        if (!folder) continue;
        if (std::string bundle = platform::joinPath(*folder, bundleName);
            platform::isFolder(bundle).isPresent()) {
            return bundle;
        }
    }
    return std::nullopt;
}

}  // namespace

bool ProcessUtils::LaunchProcess(const std::string& path, const std::vector<std::string>& arguments,
                                 unsigned long& /*processId*/, bool wait, unsigned long& exitStatus,
                                 bool bringToFront, ixel::AbstractLogger* logger) {
    return didItsWork(launch({path, arguments}, wait, exitStatus, bringToFront, kLog.to(logger)));
}

bool ProcessUtils::LaunchProcessDeElevated(const std::string& path, const std::vector<std::string>& arguments,
                                           unsigned long& /*processId*/, bool wait, unsigned long& exitStatus,
                                           bool bringToFront, ixel::AbstractLogger* logger) {
    constexpr const char* kCannotSwitch = "Can not change the effective user ID of process.";
    const LogHook log = kLog.to(logger);
    log.info("Launching process in de elevated mode %s", path);

    const auto user = platform::consoleUser();
    if (!user || user->name == "loginwindow") return false;

    platform::Command command{path, arguments};
    if (geteuid() == platform::kRootUser) {
        command.user = user;
    } else if (geteuid() != user->uid) {
        log.warn(kCannotSwitch);
    }

    const platform::ChildResult result = launch(std::move(command), wait, exitStatus, bringToFront, log);
    if (result.launch == Launch::CannotSwitchUser) log.warn(kCannotSwitch);
    if (!result.started()) log.error("Launching the Process failed.");
    return didItsWork(result);
}

bool ProcessUtils::LaunchAppViaOpen(const std::string& application, const std::vector<std::string>& arguments,
                                    ixel::AbstractLogger* logger) {
    const LogHook log = kLog.to(logger);
    log.debug("Launching App using command -  /usr/bin/open ");
    log.debug(" %s", "-a");
    log.debug(" %s", application);
    for (const std::string& argument : arguments) {
        log.debug(" %s", argument);
    }

    const auto path = findApplication(application);
    if (!path) return false;
    const std::string program = programAt(*path);
    const platform::ChildResult result = platform::spawn({program, arguments, platform::Streams::Discard});
    if (result.launch == Launch::Refused) logRefusal(program, result.place, log);
    return result.started();
}

bool ProcessUtils::OpenURL(const std::string& url) {
    return platform::openWithDefaultHandler(url);
}

}  // namespace IXELUtils
