#pragma once

#include "commands/operations/basic_command.h"

namespace NB {

// Creates one folder with exactly this mode and its parent's owner. A folder that is already there will do.
class CreateDirectoryCommand final : public BasicCommand {
public:
    CreateDirectoryCommand(FileSystemPath path, CommandFlags flags, unsigned short mode);

    CommandResult execute() override;
    std::vector<std::string> changedItems() const override { return {path_.AsNative()}; }
    CommandResult rollBack() override;
    bool getReverseCommandString(std::string& element) const override;

private:
    void explainFailure() const;

    FileSystemPath path_;
    CommandFlags flags_;
    unsigned short mode_;
};

}  // namespace NB
