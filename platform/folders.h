#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/answer.h"
#include "platform/users.h"
#include "platform/volumes.h"

// Where things live. Every path returned is absolute and has no trailing "/".
namespace platform {

enum class FolderDomain : short {
    Local = -32765,  // below the machine root
    User = -32763,   // below the home of the console user, or of the process's user when there is none
};

// The values are four-character codes.
enum class FolderType : uint32_t {
    Applications = 0x61707073,
    ApplicationSupport = 0x61737570,
    ColorSyncProfiles = 0x70726F66,
    Desktop = 0x6465736B,
    Documents = 0x646F6373,
    Fonts = 0x666F6E74,
    Home = 0x63757372,
    InternetPlugIns = 0xC46E6574,
    Library = 0x646C6962,
    Logs = 0x6C6F6773,
    Preferences = 0x70726566,
    ScriptingAdditions = 0xC4736372,
    SharedData = 0x73646174,
    Users = 0x75737273,
    Utilities = 0x757469C4,
};

enum class IfMissing { Fail, Create };

// A user's folders are looked up and created with that user's rights. A folder that could not be examined or
// made is not found, and errno then holds the fault.
[[nodiscard]] std::optional<std::string> findFolder(FolderDomain domain, FolderType type,
                                                    IfMissing ifMissing = IfMissing::Create);

// Where a machine-wide folder belongs, whether or not it exists.
[[nodiscard]] std::optional<std::string> machineFolderPath(FolderType type);

// "/tmp", or ROOT/tmp (created if missing) when the library is confined.
std::string temporaryFolder();

// A folder for temporary items from which a rename reaches the whole volume; failing that, `temporaryFolder`.
std::string temporaryFolderOn(const Volume& volume);

// "/", or the machine root when the library is confined.
std::string topFolder();

// Whether the user has a home. One below the machine root is created if missing; a real one is the
// administrator's to make.
[[nodiscard]] bool provideHome(const User& user);

// Makes the folder at `path`, reached through the walk, the working folder of the whole process.
[[nodiscard]] bool changeWorkingFolder(const std::string& path);

// The home of the user the process runs as. A home below the machine root is created if missing.
[[nodiscard]] std::optional<std::string> processHomeFolder();

// Whether an absolute path names "/" or a folder (or link) directly in "/", /usr, /usr/local or /var. These
// belong to the operating system and are never removed, not even when empty.
Answer<bool> isSystemFolder(const std::string& path);

// Whether the path lies inside a user's or a volume's trash. Only the text is examined.
bool isInTrash(const std::string& path);

}  // namespace platform
