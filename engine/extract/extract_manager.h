#pragma once

#include "engine/tasks/task_manager.h"

namespace NB {

// Unpacks a package's archive into a fresh folder on the install volume, so that installing is renaming, and
// notes on the package what it holds. A failed extraction is tried three more times.
class ExtractManager final : public TaskManager {
private:
    void execute(RunningTask& task) override;
};

}  // namespace NB
