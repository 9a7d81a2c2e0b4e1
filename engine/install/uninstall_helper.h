#pragma once

namespace NB {

class NBTAVPackage;
class RunningTask;

// One uninstall task: runs the package's stored uninstall file, deletes its stored files and removes its
// records. Only the database can make it fail.
class UnInstallHelper {
public:
    explicit UnInstallHelper(RunningTask& task);

    void execute();

private:
    void executeUninstallCommand();
    void deleteUnInstallDataFromDisk() const;
    void updateDBForUnInstall() const;

    RunningTask& task_;
    const NBTAVPackage& package_;
};

}  // namespace NB
