#pragma once

#include <chrono>
#include <string>

#include "nbtav/command_engine.h"
#include "platform/answer.h"

namespace NB {

// "{PATH,ERROR,DETAIL}".
std::string NBUtilConvertErrorDetailToString(const NBErrorDetail& detail);

bool StringEndsWith(const std::string& text, const std::string& suffix, bool caseSensitive);

// Whether `name`, as part of one path component, stays in its folder: it holds no "/" or NUL and is not "..".
bool IsSafeFileName(const std::string& name);

// Whether `path`, appended to a folder, stays below it: it holds no NUL and no ".." component.
bool IsSafeRelativePath(const std::string& path);

// Empty when `folder` is.
std::string JoinPath(std::string folder, const std::string& name);

// An item of another kind answers absent.
platform::Presence NBTAVUtilFolderExistsAtPath(const std::string& path);

// False when either is missing.
bool IsSameFile(const std::string& first, const std::string& second);

// Where packages are extracted, so that moving their files into `installDirectory` copies nothing.
std::string ExtractBaseFolderFor(const std::string& installDirectory);

// A path named by a fresh GUID in `base`, or in the temporary folder. Nothing is created.
std::string NBTAVUtilGetRandomDirectoryInTemp(const std::string& base = {});

// Creates such a folder in the temporary folder, closed to other users. Empty if that fails.
std::string CreatePrivateTempDirectory();

// Deletes every such folder in `base` that was made under this machine root. Only for the holder of the
// engine lock, while no task runs.
void DeleteWorkFoldersIn(const std::string& base);

// The same where packages for `installDirectory` are extracted, unless another user could change that folder:
// then it is not one of ours, and nothing in it is touched.
void DeleteExtractFoldersFor(const std::string& installDirectory);

// Deletes what files written whole left in `folder` when their writer died between making one and renaming it
// into place: items there with the form of such a staging name, of this process's user, last changed before
// `before`. Only for the holder of the engine lock, before the tasks of a workflow have begun.
void DeleteStaleTemporaryFilesIn(const std::string& folder, std::chrono::system_clock::time_point before);

// Deletes a folder with its contents, if there is one.
void DeleteFolderIfPresent(const std::string& path);

// Renames, deleting a file that is in the way, but never when `from` is missing or is that very file.
bool NBTAVforceRenamePathToPath(const std::string& from, const std::string& to);

// Resolves links, "." and "..". On failure `resolved` is a copy of `path`, unless that is empty.
bool NBTAVGetAbsoluteFilePath(const std::string& path, std::string& resolved);

// 40 upper-case hexadecimal digits.
std::string GetSHA1Hash(const std::string& text);

// For the log: removes the proxy credentials and the API key, or all of a text that does not parse.
void StripDriverXMLWithSensitiveData(std::string& driverXml);

}  // namespace NB
