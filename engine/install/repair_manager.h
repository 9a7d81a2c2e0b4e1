#pragma once

#include <string>

#include "engine/tasks/task_manager.h"

namespace NB {

class NBTAVPackage;

// Runs a package's stored repair file, and leaves it in place.
class RepairManager final : public TaskManager {
public:
    // Deletes the package's stored repair file, where it has one, and answers its path; empty when it has
    // none. The package's uninstall calls it, and sees the removal to the disk. Throws CException with the
    // machine's status.
    static std::string deleteRepairDataFromDisk(const NBTAVPackage& package);

private:
    void execute(RunningTask& task) override;
};

}  // namespace NB
