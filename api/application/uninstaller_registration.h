#pragma once

#include <string>

#include "api/application/application_manager.h"

// A product's own uninstaller: a copy of the "Uninstaller.app" that lies beside the library, a file with its
// arguments, and aliases to the copy in the shared installers folder and in the product's folder. `name` is
// the product's APP GUID. A step that fails never stops the others, nor the workflow.
namespace NB {

// Keeps a copy that exists, and replaces no file but the arguments and an alias.
void UpdateARPEntry(const std::string& name, const ApplicationManager& manager);

// Whether the arguments are in place; one that cannot be examined fails the workflow.
bool HasARPEntry(const std::string& name);

// Finds the aliases by where they lead. An uninstall also removes the product's folder if that leaves it
// empty.
void RemoveARPEntry(const std::string& name, const ApplicationManager& manager);

}  // namespace NB
