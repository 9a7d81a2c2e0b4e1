#pragma once

#include <string>

#include "api/application/application_manager.h"

// A product's own uninstaller: a copy of the "Uninstaller.app" that lies beside the library, a file with its
// arguments, and aliases to the copy in the shared installers folder and in the product's folder. `name` is
// the product's APP GUID. The registration is bookkeeping of the product's records, so a change of it that
// fails throws as a failed change of the product's files would, with the status of its cause. An alias that
// cannot be made is left out, unless the machine is at fault.
namespace NB {

// Where the copies and their argument files lie; empty when there is no such folder.
std::string UninstallerFolder();

// Keeps a copy that exists, and replaces no file but the arguments and an alias. The arguments are on the
// disk when it returns.
void UpdateARPEntry(const std::string& name, const ApplicationManager& manager);

// Whether the arguments are in place; one that cannot be examined fails the workflow.
bool HasARPEntry(const std::string& name);

// Finds the aliases by where they lead. An uninstall also removes the product's folder if that leaves it
// empty. The removal of the arguments is on the disk when it returns.
void RemoveARPEntry(const std::string& name, const ApplicationManager& manager);

}  // namespace NB
