// How products and packages are recorded in the database, and read back.

#include <array>

#include "engine/database/db_helper.h"
#include "engine/model/model_log.h"
#include "engine/model/product.h"
#include "util/text/string_utils.h"

namespace NB {
namespace {

// A property that is stored as it is.
template <class MetaKey>
struct Stored {
    MetaKey key;
    const char* property;
};

constexpr auto kProductProperties = std::to_array<Stored<ProductMetaInfoKey>>({
    {kProductMetaAppLaunch, "AppLaunch"},
    {kProductMetaBaseVersion, "BaseVersion"},
    {kProductMetaPlatform, "Platform"},
    {kProductMetaBuildVersion, "ProductVersion"},
});

constexpr auto kPackageProperties = std::to_array<Stored<PackageMetaInfoKey>>({
    {kPackageMetaSequenceNumber, "InstallSequenceNumber"},
    {kPackageMetaType, "Type"},
    {kPackageMetaInstallSize, "ExtractSize"},
    {kPackageMetaProcessorFamily, "ProcessorFamily"},
});

// Both the property and the key that it is stored under.
constexpr const char* kCoexistenceCode = "KOVACoexistenceCode";

}  // namespace

void NBTAVProduct::saveToDB(NBTAVDBHelper& db) const {
    const ProductKey product = key();
    kModelLog.debug("Updating DB entries for SapCode='%s' Version=%s", product.sapCode, product.version);

    db.setProductInstallStatus(product, kNBStatusInstalled);
    db.setProductInstallDir(product, owner_.properties().getProperty("INSTALLDIR"),
                            getExpandedProperty("AppLaunch"));
    for (const auto& [metaKey, property] : kProductProperties) {
        db.setProductMetaInfo(product, metaKey, getProperty(property));
    }
    db.setProductMetaInfo(product, kProductMetaInstallLang, getProperty("installLanguage"),
                          MetaWrite::Append);
    db.setProductMetaInfo(product, kProductMetaName, getProperty("name"));

    const ProductKey base{product.sapCode, getProperty("BaseVersion"), product.platform};
    db.setProductMetaInfo(base, kProductMetaLatestInstalledVersion, product.version);

    std::string processes;
    getCPInfoAsXML(processes);
    db.setProductMetaInfo(product, kProductMetaConflictingProcessesXML, processes);
}

void NBTAVProduct::populateFromDB(const ProductKey& key, NBTAVDBHelper& db) {
    // An uninstall also takes what an install that never completed has recorded, in a folder that is there:
    // its stored files name their paths below it.
    const bool isPartlyInstalled = owner_.workflowType() == NBWorkflowType::Uninstall &&
                                   !db.getProductPackageList(key).empty() &&
                                   !db.getProductInstallDir(key).empty();
    if (!isInstalled(db.getProductInstallStatus(key)) && !db.hasRemovalBegun(key) && !isPartlyInstalled) {
        return;
    }

    setProperty("sapCode", key.sapCode);
    setProperty("ZarnexVersion", key.version);
    setInstallDirectory(db.getProductInstallDir(key));
    for (const auto& [metaKey, property] : kProductProperties) {
        setProperty(property, db.getProductMetaInfo(key, metaKey));
    }

    // The platform selects the packages' records, so it must not be lost with a missing value.
    if (getProperty("Platform").empty()) setProperty("Platform", key.platform);

    parseAndSetCPInfoFromXML(db.getProductMetaInfo(key, kProductMetaConflictingProcessesXML));
    const std::string patterns = db.getProductMetaInfo(key, kProductMetaConflictingProcesses);
    for (const std::string& pattern : StringUtils::SplitStrings(patterns, ",")) {
        conflictingProcesses.push_back({.RegularExpression = pattern});
    }

    for (const PackageKey& package : db.getProductPackageList(key)) {
        const bool isWhole = isInstalled(db.getPackageInstallStatus(package, owner_.workflowType()));

        // An update is the last to know of the old packages, so it removes what is left of each.
        if (isWhole || owner_.workflowType() == NBWorkflowType::InstallUpdate) {
            NBTAVPackage& loaded = addPackage();
            loaded.populateFromDB(package.name, package.version, db);
            loaded.isWhole = isWhole;
        }
    }
}

void NBTAVPackage::saveToDB(NBTAVDBHelper& db) const {
    const PackageKey package = key();
    db.setPackageInstallStatus(package, getProperty("IsShared") == "true");
    for (const auto& [metaKey, property] : kPackageProperties) {
        db.setPackageMetaInfo(package, metaKey, getProperty(property));
    }
    db.setPackageMetaInfo(package, kPackageMetaUninstallTAVX, uninstallTAVX.path);
    db.setPackageMetaInfo(package, kPackageMetaUninstallTAVXHash, uninstallTAVX.hash);
    db.setPackageMetaInfo(package, kPackageMetaRepairTAVX, repairTAVX.path);
    db.setPackageMetaInfo(package, kPackageMetaRepairTAVXHash, repairTAVX.hash);
    db.setPackageMetaInfo(package, kCoexistenceCode, getProperty(kCoexistenceCode));
    db.addPackageTargetFolders(package, targetFolders);

    db.setProductInstallDir(package.product, parent_.owner().properties().getProperty("INSTALLDIR"),
                            expand(parent_.getProperty("AppLaunch")));

    // Until the product is recorded, these let a request by base version find what a first install has put
    // in place, so that it can be removed; without a product record they make nothing count as installed.
    if (parent_.owner().workflowType() != NBWorkflowType::Install) return;
    const std::string& baseVersion = parent_.getProperty("BaseVersion");
    if (baseVersion.empty()) return;
    db.setProductMetaInfo(package.product, kProductMetaBaseVersion, baseVersion);
    db.setProductMetaInfo({package.product.sapCode, baseVersion, package.product.platform},
                          kProductMetaLatestInstalledVersion, package.product.version);
}

void NBTAVPackage::populateFromDB(const std::string& packageName, const std::string& packageVersion,
                                  NBTAVDBHelper& db) {
    setProperty("PackageName", packageName);
    setProperty("PackageVersion", packageVersion);

    const PackageKey package = key();
    for (const auto& [metaKey, property] : kPackageProperties) {
        setProperty(property, db.getPackageMetaInfo(package, metaKey));
    }
    uninstallTAVX = {db.getPackageMetaInfo(package, kPackageMetaUninstallTAVX),
                     db.getPackageMetaInfo(package, kPackageMetaUninstallTAVXHash)};
    repairTAVX = {db.getPackageMetaInfo(package, kPackageMetaRepairTAVX),
                  db.getPackageMetaInfo(package, kPackageMetaRepairTAVXHash)};
    targetFolders.merge(db.getPackageTargetFolders(package));
    setProperty(kCoexistenceCode, db.getPackageMetaInfo(package, kCoexistenceCode));
}

}  // namespace NB
