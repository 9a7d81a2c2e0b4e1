#pragma once

#include <sys/stat.h>

#include <optional>

#include "commands/operations/basic_command.h"

namespace NB {

// Refuses a symbolic link. A rollBack gives the saved mode back to the item that `execute` changed, and to
// nothing that has taken its name since.
class ChmodCommand final : public BasicCommand {
public:
    ChmodCommand(FileSystemPath path, unsigned short mode);

    CommandResult execute() override;
    std::vector<std::string> changedItems() const override { return {path_.AsNative()}; }
    CommandResult rollBack() override;

private:
    FileSystemPath path_;
    unsigned short mode_;
    std::optional<struct stat> before_;
};

// Refuses a symbolic link. A name made of digits is an id, and an empty one is id 0. When one of the names is
// unknown the other is still applied, and the command fails.
class ChownerCommand final : public BasicCommand {
public:
    ChownerCommand(FileSystemPath path, const std::string& user, const std::string& group);

    CommandResult execute() override;
    std::vector<std::string> changedItems() const override { return {path_.AsNative()}; }

private:
    FileSystemPath path_;
    std::optional<unsigned> owner_;
    std::optional<unsigned> group_;
};

// Sets the access and modification times of an existing file to the present. Refuses a folder and a symbolic
// link.
class TouchCommand final : public BasicCommand {
public:
    explicit TouchCommand(FileSystemPath path);

    CommandResult execute() override;
    std::vector<std::string> changedItems() const override { return {path_.AsNative()}; }
    void getPath(FileSystemPath& path) const { path = path_; }

private:
    FileSystemPath path_;
};

class SetDisplayAttributesCommand final : public BasicCommand {
public:
    // Sets the bits of `mask` as `value` has them.
    SetDisplayAttributesCommand(FileSystemPath path, uint32_t value, uint32_t mask);

    // Gives the item an image as its icon.
    SetDisplayAttributesCommand(FileSystemPath path, FileSystemPath icon);

    CommandResult execute() override;
    std::vector<std::string> changedItems() const override { return {path_.AsNative()}; }
    CommandResult rollBack() override;

    // Either form deletes the path's icon file.
    bool getReverseCommandString(std::string& element) const override;

private:
    FileSystemPath path_;
    std::optional<FileSystemPath> icon_;
    uint32_t value_;
    uint32_t mask_;
    std::optional<uint32_t> savedAttributes_;
};

}  // namespace NB
