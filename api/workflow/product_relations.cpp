/*
 * Reads from the product database how products depend on each other, and decides by it what a
 * workflow may remove, update or skip. Links name base versions, so installedDependenciesOf
 * translates them to installed versions and baseKeyOf translates back. Checks that must stop a
 * workflow throw, while the skip functions mark the dependent and return.
 * saveProductDependencyInfo writes the links on which later removals rest.
 */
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
    // A product at 5.2 with a recorded base of 5.0 is looked up as 5.0; one without a recorded
    // base is its own base and stays 5.2.
    const std::string base = db.getProductMetaInfo(product, kProductMetaBaseVersion);
    return {product.sapCode, base.empty() ? product.version : base, product.platform};
}

// A first install that never completed names its version as the latest too, but has no product record.
bool isInstalledOrPartlyRemoved(const NB::ProductKey& base) {
    NB::NBTAVDBHelper db(kDBOpenReadOnly);
    const std::string latest = db.getProductMetaInfo(base, kProductMetaLatestInstalledVersion);
    if (latest.empty()) return false;
    const NB::ProductKey installed{base.sapCode, latest, base.platform};
    // A begun removal counts too, so that a partly removed product can still be repaired or
    // updated.
    return NB::isInstalled(db.getProductInstallStatus(installed)) || db.hasRemovalBegun(installed);
}

bool contains(const std::vector<NB::ProductKey>& products, const NB::ProductKey& product) {
    return std::ranges::any_of(products,
                               [&](const NB::ProductKey& other) { return isSameRecord(other, product); });
}

// The installed versions of the products that this one needs. A link names the version that was installed
// first, and updates have moved the product on since.
std::vector<NB::ProductKey> installedDependenciesOf(const NB::ProductKey& product, NB::NBTAVDBHelper& db) {
    std::vector<NB::ProductKey> installed;
    for (const NB::ProductKey& dependency : db.getProductDependencyInfo(product)) {
        const std::string latest = db.getProductMetaInfo(dependency, kProductMetaLatestInstalledVersion);
        // A dependency without a recorded latest version keeps the one from its link, so it is
        // still part of the result.
        installed.push_back(
            {dependency.sapCode, latest.empty() ? dependency.version : latest, dependency.platform});
    }
    return installed;
}

// Those that need the product and are not among `removed`.
std::vector<NB::ProductKey> productsKeeping(const NB::ProductKey& product,
                                            const std::vector<NB::ProductKey>& removed,
                                            NB::NBTAVDBHelper& db) {
    // References are kept under the base version. Asked with the key of an updated product, the
    // database could report that nothing needs it, and the product would be removed from under
    // others.
    std::vector<NB::ProductKey> keeping = db.getProductReferenceInfo(baseKeyOf(product, db));
    std::erase_if(keeping, [&](const NB::ProductKey& other) { return contains(removed, other); });
    return keeping;
}

// Decides between equal versions. Builds count only if both sides have one: a stored build 7
// against a wanted 8 gives false, while 8 against 7 leaves the answer to the language.
bool hasBuildAndLanguage(const NB::ApplicationManager& product, NB::NBTAVDBHelper& db) {
    const std::string storedBuild = db.getProductMetaInfo(product.key(), kProductMetaBuildVersion);
    const std::string build = product.getBuildVersion();
    if (!storedBuild.empty() && !build.empty() && NB::compareVersions(storedBuild, build) < 0) return false;
    return product.hasInstallLanguageRecorded(db);
}

}  // namespace

// Platforms are compared by processor family, so two platform values that map to one family mean
// the same record.
bool isSameRecord(const NB::ProductKey& a, const NB::ProductKey& b) {
    using DB = NB::NBTAVDBHelper;
    return a.sapCode == b.sapCode && a.version == b.version &&
           DB::platformToProcessorFamilyEnum(a.platform) == DB::platformToProcessorFamilyEnum(b.platform);
}

// Collects what the driver needs, directly or through others, and picks from that what may go with
// it. If D needs A and B, A needs C, and an unrelated X needs B too, then removing D gives A and
// C, and B stays for X.
std::vector<NB::ProductKey> productsRemovedWith(const NB::ProductKey& driver) {
    NB::NBTAVDBHelper db(kDBOpenReadOnly);
    std::vector<NB::ProductKey> reached{driver};
    // The list grows while it is walked, which brings in the dependencies of dependencies. An
    // index survives the moves that push_back makes, where an iterator would not, and the contains
    // test ends the walk when products need each other.
    for (size_t next = 0; next < reached.size(); ++next) {
        for (const NB::ProductKey& dependency : installedDependenciesOf(reached[next], db)) {
            if (!contains(reached, dependency)) reached.push_back(dependency);
        }
    }

    // A product joins once every product that needs it has, so each comes before those that it needs, and
    // a ring joins as a whole.
    std::vector<NB::ProductKey> removed{driver};
    // A pass can turn down a product because one that needs it comes later in `reached`, so passes
    // repeat until one adds nothing. Each product is added at most once, which bounds the loop.
    for (bool grew = true; grew;) {
        grew = false;
        for (const NB::ProductKey& product : reached) {
            if (contains(removed, product) || !productsKeeping(product, removed, db).empty()) continue;
            removed.push_back(product);
            grew = true;
        }
    }
    // The driver was in the list so that its own links would not hold back its dependencies; the
    // result is without it.
    removed.erase(removed.begin());
    return removed;
}

// With base 5.0 and 5.2 recorded as the latest, the specifier leaves with version 5.2 and an empty
// base. One without a base version is not changed.
void getProductVersionFromBaseVersion(NBProductSpecifier& product, BaseVersionUse use) {
    if (product.baseVersion.empty()) return;
    const NB::ProductKey base{product.sapCode, product.baseVersion, product.platform};
    product.version = latestInstalledVersion(base);
    // A recorded latest version is not enough for a repair, since an unfinished first install
    // leaves one as well. Clearing it leads into the same failure as finding none.
    if (use == BaseVersionUse::Repair && !isInstalledOrPartlyRemoved(base)) product.version.clear();
    if (product.version.empty()) {
        throw NB::failure(kWorkflowLog, NBTAV_ERROR_BASE_VERSION_NOT_INSTALLED,
                          "No product is installed with specified sapcode %s and baseversion %s",
                          product.sapCode, product.baseVersion);
    }
    product.baseVersion.clear();
}

// The base version is taken from the driver's own description, while the product code and platform
// come from the request.
void checkForBaseProductInUpdateMode(const NBProductSpecifier& requested,
                                     const NB::ApplicationManager& driver) {
    const std::string baseVersion = driver.describedBaseVersion();
    if (baseVersion.empty()) {
        throw NB::failure(
            kWorkflowLog, NBTAV_ERROR_INVALID_ARGUMENT,
            "No base version is specified in application json. Hence we cannot run in update mode");
    }
    if (!isInstalledOrPartlyRemoved({requested.sapCode, baseVersion, requested.platform})) {
        throw NB::failure(
            kWorkflowLog, NBTAV_ERROR_INVALID_ARGUMENT,
            "No product is installed with specified sapcode %s and baseversion %s. Hence we cannot run in "
            "update mode",
            requested.sapCode, baseVersion);
    }
}

// The list must not be empty, and its first product is the driver. References from products in the
// list do not count: if two products need the driver and one of them is in the list, one reference
// remains and the uninstall is refused.
void checkForReferenceCountAndVersionOnDriverProduct(const std::list<NB::ApplicationManager>& products) {
    std::vector<NB::ProductKey> removed;
    for (const NB::ApplicationManager& product : products) {
        removed.push_back(product.key());
    }
    const NB::ApplicationManager& driver = products.front();
    NB::NBTAVDBHelper db(kDBOpenReadOnly);
    if (const int references = static_cast<int>(productsKeeping(driver.key(), removed, db).size())) {
        throw NB::failure(kWorkflowLog, ixel::Log_Level::Info, NBTAV_ERROR_NOTHING_TO_DO,
                          "Driver product %s is already referred by %d product(s). It cannot be uninstalled",
                          driver.sapCode(), references);
    }
}

// With 5.2 wanted, an installed 5.3 is skipped and an installed 5.1 is not; an installed 5.2 is
// skipped if its build and language suit as well.
void skipDependentIfUpToDate(NB::ApplicationManager& dependent) {
    NB::NBTAVDBHelper db(kDBOpenReadOnly);
    NB::ProductKey installed = dependent.key();
    const std::string latest = db.getProductMetaInfo(dependent.baseKey(), kProductMetaLatestInstalledVersion);
    // Without a recorded latest version, the status of the wanted version itself is read.
    if (!latest.empty()) installed.version = latest;
    // A dependent under removal may lack files, so it is not skipped, however new its version is.
    if (db.getProductInstallStatus(installed) != kNBStatusInstalled || db.hasRemovalBegun(installed)) return;

    const int order = NB::compareVersions(installed.version, dependent.version());
    if (order < 0 || (order == 0 && !hasBuildAndLanguage(dependent, db))) return;
    kWorkflowLog.info(
        "Dependent product with sapCode %s and version %s will not be installed as %s version is already "
        "installed",
        dependent.sapCode(), dependent.version(), order > 0 ? "higher" : "same");
    dependent.skip();
}

// A missing dependent is no failure: it gets a warning and is skipped, and nothing is thrown.
void skipDependentIfGone(NB::ApplicationManager& dependent) {
    if (!dependent.isRequestedVersionInstalled()) {
        kWorkflowLog.warn("Dependent product with sapCode %s and version %s is no longer installed",
                          dependent.sapCode(), dependent.version());
        dependent.skip();
    }
}

// Links the first product, the driver, to each of the others. Those are named by base key, the
// form in which productsKeeping looks up references. With fewer than two products there is nothing
// to link, and the database is not opened.
void saveProductDependencyInfo(const std::list<NB::ApplicationManager>& products) {
    if (products.size() < 2) return;
    NB::NBTAVDBHelper db(kDBOpenReadWrite);
    for (const NB::ApplicationManager& dependent : products | std::views::drop(1)) {
        db.setProductDependencyInfo(products.front().key(), dependent.baseKey(),
                                    NB::DependencyOperation::Add);
    }
    // Reached once every link has been added; an exception on the way skips it.
    db.commit();
}
