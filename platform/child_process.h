#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/users.h"

// Child processes. No shell is involved, a child inherits the environment and the working folder but no
// descriptor beyond its standard streams, and none is left for the host to reap. All of it holds whatever the
// host does with signals, SIGCHLD included.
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
    // The child takes this user's groups, ids and home for good, which only root can arrange.
    std::optional<User> user = {};
};

enum class Launch { Started, CannotSwitchUser, CannotStart };

struct ChildResult {
    Launch launch = Launch::CannotStart;
    int status = -1;  // the exit code, or 128 plus the signal that ended the program
    std::string output = {};

    bool started() const { return launch == Launch::Started; }
    bool succeeded() const { return started() && status == 0; }
};

// Runs a program to its end.
ChildResult run(const Command& command);

// Starts a program in a session of its own and leaves it running.
Launch spawn(const Command& command);

// The path of an installed tool. Only absolute entries of PATH count.
std::optional<std::string> findProgram(const std::string& name);

}  // namespace platform
