#pragma once

#include "engine/core/workflow_types.h"

namespace NB {

class NBTAVPackage;
class ProgressManager;

// One action on one package.
struct Task {
    NBActionType action;
    NBTAVPackage* package;
    bool databaseOnly;  // the files are in place already, and only the records change
    ProgressManager* progress;

    // The package that this task is a step of, and that its reports name: `package` itself, or the successor
    // of one that is being replaced.
    const NBTAVPackage* plannedFor = nullptr;
};

}  // namespace NB
