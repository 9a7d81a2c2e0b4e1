#pragma once

#include <string>

#include "nbtav/command_engine.h"

// Keeps a package's file list, which is what its uninstall deletes, in step with the generated commands.
namespace NB {

// Takes out the archive entries at or below `archivePath` (all of them when that is empty) and, unless the
// asset is permanent, lists them again at or below the asset's target.
void listAsInstalled(FileList& files, const std::string& archivePath, const AssetItem& asset);

// Moves what is recorded at or below `item`, a full path, to `newName` in the same folder. Entries keep their
// flags and, unless the old name came from a token, their tokens. Whether the file list had any.
bool listAsRenamed(AssetCommandMetaData& metaData, const NBProperty& bag, const std::string& item,
                   const std::string& newName);

}  // namespace NB
