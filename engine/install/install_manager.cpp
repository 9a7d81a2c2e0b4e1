#include "engine/install/install_manager.h"

#include <stdexcept>

#include "engine/install/install_helper.h"
#include "engine/install/uninstall_helper.h"
#include "engine/tasks/running_task.h"

namespace NB {

void InstallManager::execute(RunningTask& task) {
    switch (task.action()) {
    case NBActionType::Install:
        return InstallHelper(task).execute();
    case NBActionType::Uninstall:
        return UnInstallHelper(task).execute();
    default:
        throw std::logic_error("not a task for the install manager");
    }
}

}  // namespace NB
