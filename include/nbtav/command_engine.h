#ifndef NBTAV_COMMAND_ENGINE_H
#define NBTAV_COMMAND_ENGINE_H

// The command engine, for C++17 hosts: it turns a package XML document into commands, and runs them. Calls
// take no lock; their arguments must not be used by another thread meanwhile.

#include <cstdint>
#include <list>
#include <set>
#include <string>

#include "nbtav/export.h"
#include "nbtav/flag_set.h"
#include "nbtav/property.h"

namespace NB {

enum class _NBCmdEngineErrorCode : unsigned {
    Success = 0,
    InvalidItem = 1,
    OutOfMemory = 2,
    InvalidXml = 3,
    DeleteFileFailed = 4,
    VersionUnreadable = 5,
    SourceMissing = 7,
    TargetUnusable = 9,
    MoveFailed = 10,
    CopyFailed = 11,
    DeleteDirectoryFailed = 13,
    CreateFailed = 15,
    DeleteAliasFailed = 16,
    GetPermissionsFailed = 17,
    SetPermissionsFailed = 18,
    GetOwnerFailed = 19,
    SetOwnerFailed = 20,
    RecreateSymlinkFailed = 21,
    DeleteSymlinkFailed = 22,
    RestoreDisplayAttributesFailed = 32,
    DisplayAttributesFailed = 35,
    ProgramFailed = 38,
    FileLocked = 39,
    TouchFailed = 40,
    RegisterApplicationFailed = 41,
};
using CommandResult = _NBCmdEngineErrorCode;

enum class NBCommandType : int {
    CopyFile = 0,
    MoveDirectory = 1,
    CreateDirectory = 2,
    DeleteDirectory = 3,
    DeleteFile = 4,
    MoveFile = 5,
    DeleteSymlink = 7,
    Chmod = 8,
    LocalizeFileName = 10,
    CreateMacAlias = 17,
    SetDisplayAttributes = 19,
    RunProgram = 21,
    Touch = 22,
    InstallUserPref = 23,
    RegisterApplication = 24,
    Chowner = 25,
};

// What a failed move, copy or program leaves behind.
struct NBTAV_EXPORT NBErrorDetail {
    std::string filePath = "NA";
    std::string errorText = "NA";   // the system's error, or a program's exit code
    std::string detailText = "NA";  // the process that holds the file, or a program's analysis file
    int systemError = 0;            // the errno that the failed step met, or 0 when it met none
};

// One change to the machine. It reports failure by its result and its error detail, never by throwing, and
// leaves errno as it may.
class NBTAV_EXPORT NBCommand {
public:
    NBCommand(const NBCommand&) = delete;
    NBCommand& operator=(const NBCommand&) = delete;
    virtual ~NBCommand();

    virtual CommandResult execute() = 0;

    // Undoes `execute`, for the few commands that keep what that takes; `commit` drops what they keep.
    virtual CommandResult rollBack();
    virtual CommandResult commit();

    virtual std::string getCommandName() const;

    // After a successful `execute`: the package XML element that undoes it at uninstall, with full paths.
    // Leaves `element` alone when there is none.
    virtual bool getReverseCommandString(std::string& element) const;

    // No command has a repair element: this leaves `element` empty.
    virtual bool getRepairCommandString(std::string& element) const;

    // How many commands this process has made so far.
    virtual int getSequenceId() const;

    virtual NBCommandType getCommandType() const;
    virtual const NBErrorDetail* getErrorDetail() const;

protected:
    // `name` must outlive the command.
    NBCommand(const char* name, NBCommandType type);

    const char* name() const { return name_; }
    NBErrorDetail& errorDetail() { return errorDetail_; }

private:
    const char* name_;
    NBCommandType type_;
    NBErrorDetail errorDetail_;
};

enum class AssetFlag : std::uint32_t {
    CheckVersionBeforeInstall = 0x001,
    RecursiveDelete = 0x002,
    Permanent = 0x004,
    Font = 0x008,
    UserPreferences = 0x010,
    Directory = 0x020,
    ColorProfile = 0x040,
    Jsx = 0x080,
    BlindCopy = 0x100,
    NoReverse = 0x200,
    IgnoreAsset = 0x400,
};

// An asset, a request to delete something, or an entry of a package's file list. Ordered by target alone.
struct AssetItem {
    FlagSet<AssetFlag> flags{};
    std::string source{};
    std::string target{};

    bool operator<(const AssetItem& other) const { return target < other.target; }
};

using FileList = std::set<AssetItem>;

}  // namespace NB

// What generating a package's commands tells about its files. Tokens stay unexpanded in both members.
// There and in reverse elements, ":x5B" stands for a "[" that belongs to a name.
struct AssetCommandMetaData {
    // Receives the installed path of every asset.
    std::set<std::string> targetDirectories{};

    // The archive's entries, relative to "SourceFolder"; may be null. Those that an asset installs become
    // their installed paths, or leave the list when uninstall is to spare them. The others stay relative.
    NB::FileList* extractedFiles = nullptr;
};

extern "C" {

// Appends the commands of a package XML document, or of a stored uninstall file when the bag's "uninstall" is
// "1". The caller deletes them, also after a failure. `metaData` may be null. A path of the package that the
// disk could not examine gives InvalidXml, or OutOfMemory where the system lacked the memory. Standard
// exceptions pass through.
NBTAV_EXPORT NB::CommandResult nbCmdEngineGetCommands(const std::string& packageXmlPath, NBProperty& bag,
                                                      std::list<NB::NBCommand*>& commands,
                                                      AssetCommandMetaData* metaData);

// Stops at the first command that fails and returns its result. Nothing is rolled back.
NBTAV_EXPORT NB::CommandResult nbCmdEngineExecuteCommands(std::list<NB::NBCommand*>& commands);

NBTAV_EXPORT NB::CommandResult nbCmdEngineExecuteCommand(NB::NBCommand& command);
}

#endif
