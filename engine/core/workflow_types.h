#pragma once

#include <string>

namespace NB {

enum class NBWorkflowType : int {
    Install = 0,
    InstallUpdate = 1,
    Uninstall = 2,
    Reinstall = 3,    // an install that finds this version, build and language installed
    AddLanguage = 4,  // an install that finds this version and build installed in other languages
    Repair = 5,
    Download = 6,
};

// What a task does to its package.
enum class NBActionType : int { None = 0, Install = 1, Download = 2, Extract = 3, Uninstall = 4, Repair = 5 };

// "INSTALL", "UN-INSTALL" and so on, for the log.
std::string NBTAVUtilGetActionNameFromActionType(NBActionType action);

}  // namespace NB
