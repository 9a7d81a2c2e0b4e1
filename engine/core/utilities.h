#pragma once

#include <string>

#include "nbtav/command_engine.h"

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

bool NBTAVUtilFolderExistsAtPath(const std::string& path);

// False when either is missing.
bool IsSameFile(const std::string& first, const std::string& second);

// A path named by a fresh GUID in `base`, or in the temporary folder. Nothing is created.
std::string NBTAVUtilGetRandomDirectoryInTemp(const std::string& base = {});

// Creates such a folder in the temporary folder, closed to other users. Empty if that fails.
std::string CreatePrivateTempDirectory();

// Deletes a folder with its contents, if there is one.
void DeleteFolderIfPresent(const std::string& path);

// Renames, deleting a file at `to` if it is in the way. Nothing is deleted when `from` is missing or is that
// very file.
bool NBTAVforceRenamePathToPath(const std::string& from, const std::string& to);

// The path with links, "." and ".." resolved. On failure `resolved` is a copy of `path`, unless that is
// empty.
bool NBTAVGetAbsoluteFilePath(const std::string& path, std::string& resolved);

// 40 upper-case hexadecimal digits.
std::string GetSHA1Hash(const std::string& text);

// Makes a request fit for the log: its proxy credentials and API key go, and so does all of a text that does
// not parse.
void StripDriverXMLWithSensitiveData(std::string& driverXml);

}  // namespace NB
