#pragma once

#include <sys/types.h>

#include <string>

// Another person on the same machine, made the way an administrator makes one, and what she can do there.
namespace test {

struct OtherUser {
    std::string name;
    uid_t uid;
    gid_t gid;
};

// A user of the system made with useradd, without a home, the same for every test of the run: "nbtav-eve" or
// "nbtav-mallory". Made on first use, left for the next run.
OtherUser otherUser(const std::string& name = "nbtav-eve");

// Runs a shell command as `user`, with her ids and groups only (setpriv), and returns what it printed. Throws
// unless it exits with 0.
std::string shellAs(const OtherUser& user, const std::string& command);

// Makes a scratch machine root one that she lives on: open to all, with her home in Users and a shared folder
// that everyone may write. Returns her home.
std::string settleIn(const OtherUser& user, const std::string& machineRoot);

// While it lives, the kernel lets anyone hard-link a file they cannot write, as the systems that the library
// also runs on do. Guards of tests that run side by side share the setting; when the last of them ends, also
// after a failed test, the machine gets its own value back.
class UnprotectedHardLinks {
public:
    UnprotectedHardLinks();
    UnprotectedHardLinks(const UnprotectedHardLinks&) = delete;
    UnprotectedHardLinks& operator=(const UnprotectedHardLinks&) = delete;
    ~UnprotectedHardLinks();
};

}  // namespace test
