#pragma once

#include <memory>

#include "commands/operations/basic_command.h"

namespace NB {

// What the two moves share. Both create the target's folder and give what they move that folder's owner.
class MoveCommand : public BasicCommand {
public:
    bool getReverseCommandString(std::string& element) const override;
    std::vector<std::string> changedItems() const override {
        return {source_.AsNative(), target_.AsNative()};
    }

protected:
    MoveCommand(const char* name, NBCommandType type, FileSystemPath source, FileSystemPath target,
                CommandFlags flags);

    // Fills the error detail after a failed move that needed `folder` to be a folder.
    CommandResult explainFailure(const FileSystemPath& folder, int error);

    FileSystemPath source_;
    FileSystemPath target_;

private:
    CommandResult reportHolders(const FileSystemPath& path);

    CommandFlags flags_;
};

// Replaces an existing target.
class MoveFileCommand final : public MoveCommand {
public:
    MoveFileCommand(FileSystemPath source, FileSystemPath target, CommandFlags flags);

    CommandResult execute() override;
    void getPath(FileSystemPath& path) const { path = source_; }

private:
    bool locateSource();
};

// Refuses an existing target.
class MoveDirectoryCommand final : public MoveCommand {
public:
    MoveDirectoryCommand(FileSystemPath source, FileSystemPath target, CommandFlags flags);

    CommandResult execute() override;
};

// Renames a file or a folder, whichever the source is by then. It has no reverse element: the package's file
// list holds the new name. With ReplaceExisting, a folder whose new name an earlier, interrupted run of the
// install has taken already replaces that earlier copy; any other existing folder fails the rename as the
// folder move does, and nothing is touched.
class LocalizeFileNameCommand final : public BasicCommand {
public:
    LocalizeFileNameCommand(FileSystemPath source, FileSystemPath target, CommandFlags flags);

    CommandResult execute() override;
    std::vector<std::string> changedItems() const override {
        return {source_.AsNative(), target_.AsNative()};
    }

private:
    bool replaceEarlierCopy() const;
    std::unique_ptr<MoveCommand> makeMove(bool ofDirectory) const;

    FileSystemPath source_;
    FileSystemPath target_;
    CommandFlags flags_;
};

}  // namespace NB
