#pragma once

namespace NB {

class NBTAVPackage;
class RunningTask;

// One uninstall task: runs the package's stored uninstall file, deletes its stored files and removes its
// records. Files that the older installer still needs stay. Only the database can make it fail.
class UnInstallHelper {
public:
    explicit UnInstallHelper(RunningTask& task);

    void execute();

private:
    void executeUninstallCommand();
    bool releaseSharedPayload() const;
    void deleteUnInstallDataFromDisk() const;
    void updateDBForUnInstall() const;

    RunningTask& task_;
    const NBTAVPackage& package_;
};

}  // namespace NB
