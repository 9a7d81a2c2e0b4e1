#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/places.h"
#include "platform/users.h"

// Child processes. No shell is involved, a child inherits the environment and the working folder but no
// descriptor beyond its standard streams, and none is left for the host to reap. All of it holds whatever the
// host does with signals, SIGCHLD included.
//
// The program is opened once, as `openProgram` opens it, and started from that descriptor. Root starts it
// with root's rights only when nobody else can change it; one in the console user's place runs as her, and
// one that another user (or, with nobody at the console, anyone) can change is not started at all.
namespace platform {

enum class Streams {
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
};

enum class Launch {
    Started,
    CannotSwitchUser,
    CannotStart,
    Refused,  // root was to run a program that someone other than root and the console user can change
};

struct ChildResult {
    Launch launch = Launch::CannotStart;
    int status = -1;  // the exit code, or 128 plus the signal that ended the program
    std::string output = {};
    Place place = {};  // where the program lies, once it was opened: for Refused, whose it is

    [[nodiscard]] bool started() const { return launch == Launch::Started; }
    [[nodiscard]] bool succeeded() const { return started() && status == 0; }
};

// Runs a program to its end.
ChildResult run(const Command& command);

// Starts a program in a session of its own and leaves it running; nothing is waited for or captured.
ChildResult spawn(const Command& command);

// The path of an installed tool. Only absolute entries of PATH count.
[[nodiscard]] std::optional<std::string> findProgram(const std::string& name);

}  // namespace platform
