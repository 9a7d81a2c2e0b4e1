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
};

}  // namespace NB
