#pragma once

#include "engine/tasks/task_manager.h"

namespace NB {

// Runs both install and uninstall tasks, so that only one package changes the machine at a time.
class InstallManager final : public TaskManager {
private:
    void execute(RunningTask& task) override;
};

}  // namespace NB
