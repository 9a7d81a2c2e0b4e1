#pragma once

#include "commands/entry_points.h"

namespace NB {

class NBTAVPackage;

// An update replaces one package after the other, so a file that moves between packages can arrive before its
// old package leaves. This takes out of `removal`, the commands that uninstall `replaced`, every deletion
// that would hit a file of the new version; throws CException where what is in place cannot be told. Only
// for the install manager's thread.
void spareSuccessorFiles(const NBTAVPackage& replaced, CommandList& removal);

}  // namespace NB
