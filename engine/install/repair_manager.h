#pragma once

#include "engine/tasks/task_manager.h"

namespace NB {

// Runs a package's stored repair file, and leaves it in place.
class RepairManager final : public TaskManager {
private:
    void execute(RunningTask& task) override;
};

}  // namespace NB
