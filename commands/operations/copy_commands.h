#pragma once

#include "commands/operations/basic_command.h"

// Both copies create the target's folder, and leave an old target as it was when they fail.
namespace NB {

class CopyFileCommand final : public BasicCommand {
public:
    CopyFileCommand(FileSystemPath source, FileSystemPath target, CommandFlags flags);

    CommandResult execute() override;
    std::vector<std::string> changedItems() const override { return {target_.AsNative()}; }
    bool getReverseCommandString(std::string& element) const override;

private:
    // On failure `error` receives the errno of the step that failed.
    bool copyViaTemporaryFile(int& error) const;
    bool copyViaSibling(int& error) const;
    CommandResult reportFailure(int error);

    FileSystemPath source_;
    FileSystemPath target_;
    CommandFlags flags_;
};

// A copy that the install can do without: it reports success whatever happens.
class BlindCopyCommand final : public BasicCommand {
public:
    BlindCopyCommand(FileSystemPath source, FileSystemPath target, bool noReverse);

    CommandResult execute() override;
    std::vector<std::string> changedItems() const override { return {target_.AsNative()}; }
    bool getReverseCommandString(std::string& element) const override;

private:
    FileSystemPath source_;
    FileSystemPath target_;
    bool noReverse_;
    bool failed_ = false;
};

}  // namespace NB
