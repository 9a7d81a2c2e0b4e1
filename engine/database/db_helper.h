#pragma once

#include <set>
#include <string>
#include <vector>

#include "engine/core/workflow_types.h"
#include "engine/database/record_keys.h"
#include "nbtav/product_db.h"
#include "platform/handles.h"

namespace NB {

// Appending joins a value to the stored ones with ",", unless they contain it.
enum class MetaWrite { Replace, Append };

enum class DependencyOperation : int { Remove = 0, Add = 1 };

constexpr bool isInstalled(NBInstallStatus status) {
    return status == kNBStatusInstalled || status == kNBStatusInstalledOther;
}

// One session on the product database, for one operation on one thread.
//
// Opened for writing, it is one transaction: nothing is recorded unless `commit` is called. Opening, writing
// and committing fail with NBTAV_ERROR_DATABASE. A read that fails counts as "nothing recorded",
// except where acting on that answer would do harm; those reads say that they throw. Every read throws when
// the database stays locked.
class NBTAVDBHelper {
public:
    // A database that was left in mid-transaction is put right whatever the mode. A missing one is made only
    // for writing: read, it answers that nothing is recorded.
    explicit NBTAVDBHelper(DBOpenMode mode);

    void commit();

    static NBProcessorFamily platformToProcessorFamilyEnum(const std::string& platform);

    NBInstallStatus getProductInstallStatus(const ProductKey& product);

    // Empty when nothing is stored, which throws if the value is `required`.
    std::string getProductMetaInfo(const ProductKey& product, ProductMetaInfoKey key, bool required = false);
    std::string getProductMetaInfo(const ProductKey& product, const std::string& key, bool required = false);

    // The recorded folder even when it is gone; empty when there is no record. Throws.
    std::string getProductInstallDir(const ProductKey& product);

    // Removing packages can take the install directory along, and a product without one is not installed.
    // From this note until the product is deleted, a workflow can still take up the work. The note is a
    // transaction of its own. One that cannot be written throws, so that no file goes while the version
    // would still answer "installed"; on a full disk it takes the room that each commit keeps for it.
    static void commitRemovalBegun(const ProductKey& product, const std::string& installDir);
    bool hasRemovalBegun(const ProductKey& product);

    // Throws.
    std::vector<PackageKey> getProductPackageList(const ProductKey& product);

    // The products on which this one depends. Throws.
    std::vector<ProductKey> getProductDependencyInfo(const ProductKey& product);

    // The products that depend on this one. Throws.
    std::vector<ProductKey> getProductReferenceInfo(const ProductKey& product);

    // The first installed version that is not below the key's and whose base version is not above it, or
    // empty. `languageFilter` must occur in its languages.
    std::string getLatestInstallVersion(const ProductKey& product, const std::string& languageFilter);

    // Except to an uninstall, a package that has lost its uninstall file or one of its targets is not
    // installed, so that it is installed again.
    NBInstallStatus getPackageInstallStatus(const PackageKey& package, NBWorkflowType workflow);

    // Empty when nothing is stored.
    std::string getPackageMetaInfo(const PackageKey& package, PackageMetaInfoKey key);
    std::string getPackageMetaInfo(const PackageKey& package, const std::string& key);
    std::set<std::string> getPackageTargetFolders(const PackageKey& package);

    void setProductInstallStatus(const ProductKey& product, NBInstallStatus status);
    void setProductMetaInfo(const ProductKey& product, ProductMetaInfoKey key, const std::string& value,
                            MetaWrite write = MetaWrite::Replace);
    void setProductMetaInfo(const ProductKey& product, const std::string& key, const std::string& value,
                            MetaWrite write = MetaWrite::Replace);
    void setProductInstallDir(const ProductKey& product, const std::string& installDir,
                              const std::string& launchPath);
    void setProductDependencyInfo(const ProductKey& product, const ProductKey& dependency,
                                  DependencyOperation operation);

    // Records the package, which is all that makes it installed.
    void setPackageInstallStatus(const PackageKey& package, bool shared);
    void setPackageMetaInfo(const PackageKey& package, PackageMetaInfoKey key, const std::string& value,
                            MetaWrite write = MetaWrite::Replace);
    void setPackageMetaInfo(const PackageKey& package, const std::string& key, const std::string& value,
                            MetaWrite write = MetaWrite::Replace);

    // Adds to those recorded.
    void addPackageTargetFolders(const PackageKey& package, const std::set<std::string>& folders);

    void deletePackage(const PackageKey& package);
    void deleteProduct(const ProductKey& product);

private:
    // Adds the note and commits; the status of the first step that failed.
    TAVDBWrapperStatus writeRemovalBegun(const ProductKey& product, const std::string& installDir);

    // Calls a database function with the session, the parts of the key and the remaining arguments.
    template <class Function, class... Args>
    TAVDBWrapperStatus call(Function function, const ProductKey& product, Args... args);
    template <class Function, class... Args>
    TAVDBWrapperStatus call(Function function, const PackageKey& package, Args... args);

    bool isIntactOnDisk(const PackageKey& package);

    platform::Handle<char, tavDbCloseSession> session_;
};

}  // namespace NB
