#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "platform/handles.h"
#include "platform/places.h"

// Changes to one name in a folder that the caller holds open, for code that walks a tree by descriptor. No
// link at the name is followed. A failure leaves its reason in errno.
namespace platform {

[[nodiscard]] bool createFolderIn(int folder, const std::string& name, mode_t mode);

// Fails if anything is at the name.
[[nodiscard]] bool createLinkIn(int folder, const std::string& name, const std::string& text);

// A new file, made by this call and open for writing.
[[nodiscard]] UniqueFd createFileIn(int folder, const std::string& name, mode_t mode);

// A file or a link; never a folder.
[[nodiscard]] bool removeFileIn(int folder, const std::string& name);

// An empty folder.
[[nodiscard]] bool removeFolderIn(int folder, const std::string& name);

// The same in a folder whose place the caller has asked for once already (placeOfFolder), as one that makes
// many items in a folder that it holds does.
[[nodiscard]] bool createFolderIn(int folder, const Place& place, const std::string& name, mode_t mode);
[[nodiscard]] bool createLinkIn(int folder, const Place& place, const std::string& name,
                                const std::string& text);
[[nodiscard]] UniqueFd createFileIn(int folder, const Place& place, const std::string& name, mode_t mode);
[[nodiscard]] bool removeFileIn(int folder, const Place& place, const std::string& name);

enum class RenameRule {
    Replacing,         // whatever is at the target but a folder with entries, as rename does
    WithoutReplacing,  // EEXIST if anything is at the target
    Exchanging,        // both names must exist; not every file system can
};
[[nodiscard]] bool renameIn(int fromFolder, const std::string& from, int toFolder, const std::string& to,
                            RenameRule how);

// A new file or folder with a name of `prefix` and random letters in the folder at `folder`, which is reached
// through the walk: the path of what was made, and for a file its descriptor, open for reading and writing.
struct UniqueItem {
    std::string path;
    UniqueFd fd;
};
[[nodiscard]] std::optional<UniqueItem> createUniqueFile(const std::string& folder,
                                                         const std::string& prefix);
[[nodiscard]] std::optional<std::string> createUniqueFolder(const std::string& folder,
                                                            const std::string& prefix, mode_t mode);

}  // namespace platform
