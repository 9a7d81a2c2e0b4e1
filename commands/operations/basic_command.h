#pragma once

#include <cerrno>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "nbtav/command_engine.h"
#include "util/files/file_system_path.h"
#include "util/log/host_log.h"

namespace NB {

// Each flag means something only to the commands named.
enum class CommandFlag : uint32_t {
    ReplaceExisting = 0x1,         // copy
    Permanent = 0x2,               // copy, moves, create directory, alias: no reverse element
    RecursiveRollBack = 0x4,       // create directory
    UserPreference = 0x8,          // alias: no reverse element
    ViaTemporaryFile = 0x100,      // copy
    KeepPermissions = 0x10000000,  // copy and moves, which keep them in any case here
    NoParents = 0x40000000,        // NBUtils::MakeDirectoryPath
    RecordReverse = 0x80000000,    // moves
};
using CommandFlags = FlagSet<CommandFlag>;

// What the library's own commands share.
class BasicCommand : public NBCommand {
public:
    // The items that `execute` makes, changes or removes, whose folders' volumes must reach the disk before
    // a record names what it did.
    virtual std::vector<std::string> changedItems() const { return {}; }

protected:
    using NBCommand::NBCommand;

    static constexpr const char* kUnableToGetPermissions =
        "Unable to get permissions of \"%s\". Try setting correct permissions to the specified file/folder "
        "or parent folder, so that admin has rights to modify it.";
    static constexpr const char* kUnableToGetOwner =
        "Unable to preserve owner and group of \"%s\". Try setting correct permissions to the specified "
        "file/folder or parent folder, so that admin has rights to modify it.";

    HostLog log() const { return HostLog(name()); }

    // The system's reason for a failed file operation, as messages and the error detail give it:
    // "Error 30 Read-only file system", or "NA" when the system gave none. Call it before anything else can
    // change errno.
    static std::string errorText(int error = errno);

    // Keeps what a failed step met for the caller of `execute`: the path and the system's error, as its
    // number and its text.
    void keepFailure(const std::string& path, int error);

    // Writes `<tag name="value" .../>`, whose values hold no tokens. False, with `element` unchanged, for a
    // value that XML cannot hold.
    using Attribute = std::pair<const char*, std::string>;
    static bool makeElement(const std::string& tag, std::initializer_list<Attribute> attributes,
                            std::string& element);
};

}  // namespace NB
