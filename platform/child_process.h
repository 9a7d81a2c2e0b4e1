#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/places.h"
#include "platform/users.h"

// Child processes. No shell is involved, no descriptor is handed on beyond the standard streams (and a
// script's own, when it is started from its descriptor), and none is left for the host to reap. All of it
// holds whatever the host does with signals, SIGCHLD included.
//
// The program is opened once, as `openProgram` opens it. Root starts it with root's rights only when nobody
// else can change it; one in the console user's place runs as her, and one that another user (or, with
// nobody at the console, anyone) can change is not started at all. It is started by the path it was
// opened through where nobody else can change what that path leads to, or whatever they could put there
// would run as them, so that it sees its own name; elsewhere from its descriptor.
//
// A program of root's own shares the host's environment, working folder and, unless asked otherwise, its
// standard streams. One that runs with a user's rights takes nothing of root's, as a login of hers would
// start it: a session of its own with no controlling terminal, /dev/null as its input, its output and
// errors read by the library or discarded, no other descriptor, a fresh environment (her HOME, USER, LOGNAME
// and SHELL, a default PATH and the host's locale), her home or else "/" as its working folder, and a wait
// with a bound.
namespace platform {

enum class Streams {
    // The host's, for a program of root's own. One that runs with a user's rights writes both its output
    // and its errors to `ChildResult::output` with `run`, for the caller's log (the first 64 KiB), and to
    // /dev/null with `spawn`.
    Inherit,
    Discard,        // all three are /dev/null
    CaptureOutput,  // the standard output is collected by `run`; the other two are /dev/null
};

struct Command {
    std::string program;  // a path; see `findProgram`
    std::vector<std::string> arguments = {};
    Streams streams = Streams::Inherit;
    // The child takes this user's groups, ids and home for good, which only root can arrange. Root itself
    // counts as no user.
    std::optional<User> user = {};
    // How long a program that runs with a user's rights may take, its start included; past it, it is ended
    // with its process group. Unset: the NBTAV_PROGRAM_TIME_LIMIT setting. Root's own are waited for.
    std::optional<std::chrono::milliseconds> timeLimit = {};
};

enum class Launch {
    Started,
    CannotSwitchUser,
    CannotStart,
    Refused,  // root was to run a program that someone other than root and the console user can change
};

struct ChildResult {
    Launch launch = Launch::CannotStart;
    int status = -1;          // the exit code, or 128 plus the signal that ended the program
    std::string output = {};  // see `Streams`
    bool outOfTime = false;   // it was ended at its time limit, and `status` says so
    Place place = {};         // where the program lies, once it was opened: for Refused, whose it is

    [[nodiscard]] bool started() const { return launch == Launch::Started; }
    [[nodiscard]] bool succeeded() const { return started() && !outOfTime && status == 0; }
};

// Runs a program to its end.
ChildResult run(const Command& command);

// Starts a program in a session of its own and leaves it running; nothing is waited for or captured.
ChildResult spawn(const Command& command);

// The path of an installed tool. Only absolute entries of PATH count.
[[nodiscard]] std::optional<std::string> findProgram(const std::string& name);

}  // namespace platform
