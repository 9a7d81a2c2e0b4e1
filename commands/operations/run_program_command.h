#pragma once

#include "commands/items.h"
#include "commands/operations/basic_command.h"

namespace NB {

// Runs a program to its end and checks its exit code. With an empty program path it only carries `reverse`.
class RunProgramCommand final : public BasicCommand {
public:
    RunProgramCommand(RunProgramItem program, std::string reverse);

    CommandResult execute() override;
    bool getReverseCommandString(std::string& element) const override;

private:
    CommandResult fail(unsigned long number);

    RunProgramItem program_;
    std::string reverse_;
};

}  // namespace NB
