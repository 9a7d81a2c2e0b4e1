// Packages that install the same payload as the older installer (KOVA). The product is entered in that
// installer's payload database as a payload that requires the shared one, so that neither installer removes
// what the other still needs.

#include "engine/coexistence/mdb_helper.h"
#include "engine/coexistence/payload_removal.h"
#include "engine/coexistence/pdb_helper.h"
#include "engine/core/utilities.h"
#include "engine/model/model_log.h"
#include "engine/model/product.h"
#include "util/files/file_utils.h"

namespace NB {
namespace {

constexpr const char* kProductFamily = "Nimbrel";

// The same for every update of the product.
std::string entryOf(const NBTAVProduct& product) {
    return product.getProperty("sapCode") + product.getProperty("BaseVersion");
}

// Where the package installs the older installer's description of the payload.
std::string mediaFolderOf(const std::string& kovaCode) {
    std::string folder;
    IXELUtils::FileUtils::GetDirectoryPath(IXELUtils::FileUtils::PathType::Kelvo, folder);
    return JoinPath(folder, "Installers/KOVACoExist/" + kovaCode);
}

void cleanUpOwnPayload() {
    kModelLog.debug(
        "Package is installed via NB only and no entries for KOVA exist. Performing cleanup of media db.");
    if (MDBHelper::cleanupMediaDB()) kModelLog.debug("Successfully cleaned up media db.");
}

void removeThroughOlderInstaller(const std::string& kovaCode) {
    kModelLog.debug(
        "Package is installed via NB and entries for KOVA exist. Invoking PX to cleanup media db.");
    const std::string folder = mediaFolderOf(kovaCode);
    if (MDBHelper::mergeMediaDB(folder)) {
        kModelLog.debug("Merged media db from path: %s before uninstall", folder);
    }
    if (UninstallKOVAPayload(kovaCode)) {
        kModelLog.debug("Successfully uninstalled KOVA payload using PX. KOVA Code:%s", kovaCode);
    }
}

}  // namespace

void NBTAVPackage::addKOVADependency() const {
    const std::string entry = entryOf(parent_);
    PDBHelper pdb(kMirtiOpenReadWrite);
    if (pdb.addPayload(entry, kProductFamily, parent_.getProperty("name"),
                       parent_.getProperty("BaseVersion"))) {
        kModelLog.debug("Added product in KOVA pdb. NB Dependency:%s", entry);
    }
    if (pdb.setInstallState(entry, kPdbInstalled)) {
        kModelLog.debug("Install state set as 'Installed' for NB Dependency:%s", entry);
    }
    if (pdb.addDependency(kovaCode(), entry)) {
        kModelLog.debug("Added dependency in KOVA pdb. KOVA Code: %s. NB Dependency:%s", kovaCode(), entry);
    }
    const std::string folder = mediaFolderOf(kovaCode());
    if (MDBHelper::mergeMediaDB(folder)) kModelLog.debug("Merged media db from path: %s.", folder);
}

void NBTAVPackage::updatePDBForUninstall(PDBHelper& pdb) const {
    const std::string entry = entryOf(parent_);
    if (pdb.removeDependency(kovaCode(), entry)) {
        kModelLog.debug("Removed dependency in KOVA pdb. KOVA Code: %s. NB Dependency:%s", kovaCode(), entry);
    }

    // The links of the product's other packages would go with the entry.
    int links = 0;
    if (pdb.getDependencyCount(entry, links) && links == 0 && pdb.removePayload(entry)) {
        kModelLog.debug("Removed product from KOVA pdb since dependency count is 0. NB Dependency:%s", entry);
    }
}

bool NBTAVPackage::isInstalledViaNBOnly(PDBHelper& pdb) const {
    return pdb.getInstallState(kovaCode()) == kPdbNotInstalled;
}

bool NBTAVPackage::isKOVADependent(PDBHelper& pdb) const {
    int references = 0;
    return !pdb.getInstalledReferenceCount(kovaCode(), references) || references != 0;
}

void NBTAVPackage::removeKOVADependency() const {
    bool isOursAlone = false;
    {
        PDBHelper pdb(kMirtiOpenReadOnly);
        if (isKOVADependent(pdb)) {
            kModelLog.debug(
                "Package is ref counted in KOVA. Skipping uninstallation of package via PX cleanup of media "
                "db.");
            return;
        }
        isOursAlone = isInstalledViaNBOnly(pdb);
    }
    if (isOursAlone) {
        cleanUpOwnPayload();
    } else {
        removeThroughOlderInstaller(kovaCode());
    }
}

}  // namespace NB
