#pragma once

#include <json/forwards.h>

#include <cstdint>
#include <set>
#include <string>

#include "engine/database/record_keys.h"
#include "nbtav/command_engine.h"
#include "nbtav/property.h"
#include "platform/work_folder.h"

namespace NB {

class NBTAVDBHelper;
class NBTAVProduct;
class PDBHelper;

// A command file kept for later, and the digest that it must still have then.
struct StoredCommandFile {
    std::string path{};
    std::string hash{};
};

// One archive of a product: its description, as a case-insensitive bag, and what a workflow learns about it.
// Its tasks run one after the other, so it needs no lock.
class NBTAVPackage final : public NBProperty {
public:
    explicit NBTAVPackage(NBTAVProduct& parent);
    NBTAVPackage(const NBTAVPackage&) = delete;
    NBTAVPackage& operator=(const NBTAVPackage&) = delete;

    // Reads one element of "packages.package". What is missing or malformed stays empty.
    void populateFromJson(const Json::Value& element);

    void populateFromDB(const std::string& packageName, const std::string& packageVersion, NBTAVDBHelper& db);

    // Also refreshes the product's install directory and launch path.
    void saveToDB(NBTAVDBHelper& db) const;

    // The older installer's code for the same payload. Only a package that has one takes part in the five
    // operations below, whose failures are logged and no more.
    const std::string& kovaCode() const { return getProperty("KOVACoexistenceCode"); }

    // Record in that installer's databases that the product needs the payload, and that it no longer does.
    void addKOVADependency() const;
    void updatePDBForUninstall(PDBHelper& pdb) const;

    // Whether something installed still needs the payload. True also when that cannot be found out.
    bool isKOVADependent(PDBHelper& pdb) const;
    bool isInstalledViaNBOnly(PDBHelper& pdb) const;

    // Clears away a payload that nothing needs, through the older installer if that has installed it too.
    void removeKOVADependency() const;

    // Fills in version, processor family and sequence number where they are missing. False without a name or
    // a download size, or with a name that could steer a path.
    bool sanitizeForInstall();
    bool sanitizeForUnInstall() const { return !uninstallTAVX.path.empty(); }

    // The workflow decides both: any package can come from an ESD folder, and its "Condition" is judged when
    // packages are selected.
    bool isESDMode() const { return true; }
    bool evaluateCondition() const { return true; }

    NBTAVProduct& parent() const { return parent_; }
    const std::string& name() const { return getProperty("PackageName"); }
    const std::string& version() const { return getProperty("PackageVersion"); }
    PackageKey key() const;
    const std::string& getAPPGUID() const;

    // In bytes; 0 for anything but a positive number.
    uint64_t downloadSize() const;
    uint64_t extractSize() const;

    // The folder within the archive that holds the payload.
    const std::string& payloadFolderName() const;

    // "(Name: NAME Version: VERSION)", for the log.
    std::string getPackageString() const;

    static bool sortBySequenceNumberIncreasing(const NBTAVPackage& a, const NBTAVPackage& b);
    static bool sortBySequenceNumberDecreasing(const NBTAVPackage& a, const NBTAVPackage& b);

    // Maintain `extractedFiles`; `path` is relative to the extract folder.
    void addFile(const std::string& path, bool isFolder);
    void removeTAVXFileFromList();

    // Deletes the download and extract folders. Not while a task of this package may run.
    void removeWorkFolders();

    // Set beforehand when the archive lies in an ESD folder.
    std::string downloadedArchive;

    // Only ever folders that a task made for this package, never one of the user's.
    std::string downloadFolder;
    std::string extractFolder;

    // The extract folder as it was made. Another user may be able to rename what lies above it, so what is
    // read in it and its removal go through this, never through `extractFolder`, which is for the log and
    // for the commands' properties.
    platform::PrivateFolder extractedFolder;

    // Its path, and the same below the extract folder.
    std::string packageXml;
    std::string packageXmlInFolder;
    FileList extractedFiles;
    int extractAttempts = 0;

    StoredCommandFile uninstallTAVX;
    StoredCommandFile repairTAVX;

    // What the package's assets installed; "[INSTALLDIR]" and the folder keys stay unexpanded.
    std::set<std::string> targetFolders;

    // False for an installed package that has lost its uninstall file or one of its targets.
    bool isWhole = true;

    std::set<std::string> features;

    // From an installed package to the one that replaces it, and back when both have the same version.
    NBTAVPackage* linkedPackage = nullptr;

private:
    NBTAVProduct& parent_;
};

}  // namespace NB
