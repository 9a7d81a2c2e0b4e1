#pragma once

#include <optional>

#include "commands/operations/basic_command.h"

// Deleting what is already gone succeeds. Any other failure to delete is one, after which errno holds the
// system's reason and the error detail names the path.
namespace NB {

// A folder in its place stays while it holds anything, and that is no failure.
class DeleteFileCommand final : public BasicCommand {
public:
    explicit DeleteFileCommand(FileSystemPath path);

    const FileSystemPath& path() const { return path_; }

    CommandResult execute() override;
    std::vector<std::string> changedItems() const override { return {path_.AsNative()}; }

    // The same through `folder`, the open folder that holds the path's last name.
    CommandResult executeIn(int folder);

private:
    // `error` is the errno of the failed removal, or 0.
    CommandResult finish(int error);

    FileSystemPath path_;
};

// Without `recursive`, a folder that holds more than file browsers' leftovers stays, and that is no failure.
class DeleteDirectoryCommand final : public BasicCommand {
public:
    DeleteDirectoryCommand(FileSystemPath path, bool recursive);

    const FileSystemPath& path() const { return path_; }

    CommandResult execute() override;
    std::vector<std::string> changedItems() const override { return {path_.AsNative()}; }

private:
    CommandResult logPermissions() const;
    void doPreDeleteDirectory() const;
    CommandResult failed(int error);

    FileSystemPath path_;
    bool recursive_;
};

class DeleteSymlinkCommand final : public BasicCommand {
public:
    explicit DeleteSymlinkCommand(FileSystemPath path);

    CommandResult execute() override;
    std::vector<std::string> changedItems() const override { return {path_.AsNative()}; }
    CommandResult rollBack() override;
    CommandResult commit() override;

private:
    FileSystemPath path_;
    std::optional<std::string> savedTarget_;  // set while the link can be made again
};

}  // namespace NB
