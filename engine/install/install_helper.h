#pragma once

#include <string>
#include <vector>

#include "commands/entry_points.h"
#include "nbtav/status.h"
#include "platform/durability.h"

namespace NB {

class NBTAVPackage;
class RunningTask;

// One install task: runs the commands of an extracted package, stores those that undo them, and records the
// package. Nothing is rolled back: a package that was not recorded is simply installed again the next time.
class InstallHelper {
public:
    explicit InstallHelper(RunningTask& task);

    void execute();

    // False for the warnings, after which an install goes on.
    static bool getIsFatalForStatusCode(nbtavStatus status);

private:
    void populateInstallData();

    // The package XML file as the extraction left it, read through the folder that it made: another user may
    // have renamed something else into the folder's path since. Throws CException.
    std::string readPackageXml() const;

    // That it is this package's. Throws CException.
    void checkExtractedPackage(const std::string& packageXml) const;
    void executeInstallCommands();
    void keepElementsOf(const NBCommand& command);
    void writeUnInstallDataToDisk();
    void updateDBForInstall();

    // Of the files, the folders and the stored files that the package has written, so that a power cut
    // cannot leave a record of files that are not on the disk. Throws CException.
    void makeWrittenFilesDurable();
    void takeOverStoredFiles(const NBTAVPackage& replaced);
    void performInstallCompleteAction();

    RunningTask& task_;
    NBTAVPackage& package_;
    CommandList commands_;
    bool preservesInstallData_ = false;
    std::vector<std::string> uninstallElements_;
    std::vector<std::string> repairElements_;
    platform::ChangedVolumes changed_;
};

}  // namespace NB
