#pragma once

#include <string>

#include "tests/support/processes.h"

namespace test {

// A process with a name that no other on the machine has, for a product to conflict with.
class RunningProgram {
public:
    // Copies the program into `folder`.
    explicit RunningProgram(const std::string& folder);

    // The value of "ConflictingProcesses" in Application.json that reports it as "Busy Editor".
    std::string conflictJson() const;

    const std::string& name() const { return name_; }
    void quit() { process_.kill(); }

private:
    const std::string name_;
    ChildProcess process_;
};

}  // namespace test
