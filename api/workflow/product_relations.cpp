#include "api/workflow/product_relations.h"

#include <algorithm>
#include <ranges>
#include <vector>

#include "api/application/versions.h"
#include "api/workflow/workflow_log.h"
#include "engine/core/exceptions.h"
#include "engine/database/db_helper.h"

namespace {

std::string latestInstalledVersion(const NB::ProductKey& base) {
    return NB::NBTAVDBHelper(kDBOpenReadOnly).getProductMetaInfo(base, kProductMetaLatestInstalledVersion);
}

// The version of the base on which a recorded product stands, as the records of what needs it name it.
NB::ProductKey baseKeyOf(const NB::ProductKey& product, NB::NBTAVDBHelper& db) {
    const std::string base = db.getProductMetaInfo(product, kProductMetaBaseVersion);
    return {product.sapCode, base.empty() ? product.version : base, product.platform};
}

// Those that need the driver, but for the products that the driver needs itself, itself included: two that
// need each other would otherwise keep each other for good.
std::vector<NB::ProductKey> productsKeeping(const NB::ApplicationManager& driver) {
    NB::NBTAVDBHelper db(kDBOpenReadOnly);
    const std::vector<NB::ProductKey> needed = db.getProductDependencyInfo(driver.key());
    std::vector<NB::ProductKey> keeping = db.getProductReferenceInfo(driver.baseKey());
    std::erase_if(keeping, [&](const NB::ProductKey& product) {
        return std::ranges::find(needed, baseKeyOf(product, db)) != needed.end();
    });
    return keeping;
}

int referenceCount(const NB::ApplicationManager& product) {
    return static_cast<int>(
        NB::NBTAVDBHelper(kDBOpenReadOnly).getProductReferenceInfo(product.baseKey()).size());
}

bool hasBuildAndLanguage(const NB::ApplicationManager& product, NB::NBTAVDBHelper& db) {
    const std::string storedBuild = db.getProductMetaInfo(product.key(), kProductMetaBuildVersion);
    const std::string build = product.getBuildVersion();
    if (!storedBuild.empty() && !build.empty() && NB::compareVersions(storedBuild, build) < 0) return false;
    return product.hasInstallLanguageRecorded(db);
}

}  // namespace

void getProductVersionFromBaseVersion(NBProductSpecifier& product) {
    if (product.baseVersion.empty()) return;
    product.version = latestInstalledVersion({product.sapCode, product.baseVersion, product.platform});
    if (product.version.empty()) {
        kWorkflowLog.fatal("No product is installed with specified sapcode %s and baseversion %s",
                           product.sapCode, product.baseVersion);
        throw NB::CException(NBTAV_ERROR_BASE_VERSION_NOT_INSTALLED);
    }
    product.baseVersion.clear();
}

void checkForBaseProductInUpdateMode(const NBProductSpecifier& requested,
                                     const NB::ApplicationManager& driver) {
    const std::string baseVersion = driver.describedBaseVersion();
    if (baseVersion.empty()) {
        kWorkflowLog.fatal(
            "No base version is specified in application json. Hence we cannot run in update mode");
        throw NB::CException(NBTAV_ERROR_INVALID_ARGUMENT);
    }
    if (latestInstalledVersion({requested.sapCode, baseVersion, requested.platform}).empty()) {
        kWorkflowLog.fatal(
            "No product is installed with specified sapcode %s and baseversion %s. Hence we cannot run in "
            "update mode",
            requested.sapCode, baseVersion);
        throw NB::CException(NBTAV_ERROR_INVALID_ARGUMENT);
    }
}

void checkForReferenceCountAndVersionOnDriverProduct(const NB::ApplicationManager& driver) {
    if (const int references = static_cast<int>(productsKeeping(driver).size())) {
        kWorkflowLog.info("Driver product %s is already referred by %d product(s). It cannot be uninstalled",
                          driver.sapCode(), references);
        throw NB::CException(NBTAV_ERROR_NOTHING_TO_DO);
    }
}

void skipDependentIfUpToDate(NB::ApplicationManager& dependent) {
    NB::NBTAVDBHelper db(kDBOpenReadOnly);
    NB::ProductKey installed = dependent.key();
    const std::string latest = db.getProductMetaInfo(dependent.baseKey(), kProductMetaLatestInstalledVersion);
    if (!latest.empty()) installed.version = latest;
    if (db.getProductInstallStatus(installed) != kNBStatusInstalled || db.hasRemovalBegun(installed)) return;

    const int order = NB::compareVersions(installed.version, dependent.version());
    if (order < 0 || (order == 0 && !hasBuildAndLanguage(dependent, db))) return;
    kWorkflowLog.info(
        "Dependent product with sapCode %s and version %s will not be installed as %s version is already "
        "installed",
        dependent.sapCode(), dependent.version(), order > 0 ? "higher" : "same");
    dependent.skip();
}

void skipDependentIfSharedOrGone(NB::ApplicationManager& dependent) {
    // One of the references is the driver's.
    if (const int references = referenceCount(dependent); references > 1) {
        kWorkflowLog.info(
            "Dependent product with sapCode %s and version %s will not be uninstalled as it is referred by "
            "%d products",
            dependent.sapCode(), dependent.version(), references);
        dependent.skip();
    } else if (!dependent.isRequestedVersionInstalled()) {
        kWorkflowLog.warn("Dependent product with sapCode %s and version %s is no longer installed",
                          dependent.sapCode(), dependent.version());
        dependent.skip();
    }
}

void saveProductDependencyInfo(const std::list<NB::ApplicationManager>& products) {
    if (products.size() < 2) return;
    NB::NBTAVDBHelper db(kDBOpenReadWrite);
    for (const NB::ApplicationManager& dependent : products | std::views::drop(1)) {
        db.setProductDependencyInfo(products.front().key(), dependent.baseKey(),
                                    NB::DependencyOperation::Add);
    }
    db.commit();
}
