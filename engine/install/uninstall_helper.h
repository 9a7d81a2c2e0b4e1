#pragma once

#include "platform/durability.h"

namespace NB {

class NBTAVPackage;
class RunningTask;

// One uninstall task: runs the package's stored uninstall file, deletes its stored files and removes its
// records. Files that the older installer still needs stay. The database, and a file or folder that cannot be
// removed, make it fail; the package then stays recorded, with its stored files, so that the same request
// can take up the work again. The removals are on the disk before the records go.
class UnInstallHelper {
public:
    explicit UnInstallHelper(RunningTask& task);

    void execute();

private:
    void executeUninstallCommand();
    bool releaseSharedPayload() const;
    void deleteUnInstallDataFromDisk();
    void updateDBForUnInstall();

    RunningTask& task_;
    const NBTAVPackage& package_;
    platform::ChangedVolumes changed_;
};

}  // namespace NB
