#pragma once

#include <set>
#include <string>
#include <vector>

#include "engine/model/package.h"
#include "util/log/host_log.h"

// Writing the command files that uninstall or repair a package long after its archive is gone.
namespace NB {

enum class StoredFileKind { Uninstall, Repair };

// The folder that holds the files of this kind of every package.
std::string storedCommandFolder(StoredFileKind kind);

// Where the package's file of this kind belongs. The folder is made if it is missing.
std::string storedCommandFilePath(const NBTAVPackage& package, StoredFileKind kind);

// Rewrites what generating the commands told about a package's files, so that it means the same at any later
// time: only "[INSTALLDIR]" and the folder keys, which may move, stay tokens. What is no installed path, such
// as an archive entry that no asset took, is dropped.
void settleTargets(const NBProperty& bag, std::set<std::string>& targets, FileList& files);

// Deletes the package's file of this kind, where it has one, and answers its path; empty when it has none. A
// file that is gone counts as deleted. The caller sees the removal to the disk. Throws CException with the
// machine's status, whose reason `log` logs.
std::string deleteStoredCommandFile(const NBTAVPackage& package, StoredFileKind kind, const HostLog& log);

// Stores a deletion for each of `files`, deepest first, and then the command `elements`, last first and with
// the install directory as a token. Throws CException(NBTAV_ERROR_WRITE_XML).
StoredCommandFile writeStoredCommandFile(const NBTAVPackage& package, StoredFileKind kind,
                                         const FileList& files, const std::vector<std::string>& elements);

}  // namespace NB
