#pragma once

#include <optional>

#include "commands/operations/basic_command.h"

namespace NB {

// The target must exist by then. An alias is a symbolic link, which cannot show an icon of its own, so `icon`
// is only logged.
class CreateMacAliasCommand final : public BasicCommand {
public:
    CreateMacAliasCommand(FileSystemPath alias, FileSystemPath target, CommandFlags flags,
                          std::optional<FileSystemPath> icon = std::nullopt);

    CommandResult execute() override;
    std::vector<std::string> changedItems() const override { return {alias_.AsNative()}; }
    CommandResult rollBack() override;
    bool getReverseCommandString(std::string& element) const override;

private:
    bool adoptOwnerOfFolder();

    FileSystemPath alias_;
    FileSystemPath target_;
    CommandFlags flags_;
    std::optional<FileSystemPath> icon_;
};

// Changes nothing: its reverse element marks the path as a user's preferences.
class InstallUserPrefCommand final : public BasicCommand {
public:
    explicit InstallUserPrefCommand(FileSystemPath path);

    CommandResult execute() override { return CommandResult::Success; }
    bool getReverseCommandString(std::string& element) const override;

private:
    FileSystemPath path_;
};

class RegisterApplicationCommand final : public BasicCommand {
public:
    explicit RegisterApplicationCommand(FileSystemPath path);

    // The reverse removes the desktop entry that `execute` wrote.
    CommandResult execute() override;
    bool getReverseCommandString(std::string& element) const override;
    std::vector<std::string> changedItems() const override;
    std::string getCommandName() const override { return "RegisterApplication"; }
    void getPath(FileSystemPath& path) const { path = path_; }

private:
    FileSystemPath path_;
    std::string entry_;  // once it is written
};

}  // namespace NB
