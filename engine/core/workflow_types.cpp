#include "engine/core/workflow_types.h"

namespace NB {

std::string NBTAVUtilGetActionNameFromActionType(NBActionType action) {
    switch (action) {
    case NBActionType::Install:
        return "INSTALL";
    case NBActionType::Download:
        return "DOWNLOAD";
    case NBActionType::Extract:
        return "EXTRACT";
    case NBActionType::Uninstall:
        return "UN-INSTALL";
    case NBActionType::Repair:
        return "REPAIR";
    default:
        return "Unknown";
    }
}

}  // namespace NB
