#include <span>

#include "db/product/communicator.h"

namespace TAVWrapper {
namespace {

// Links have a type, which is always empty.
ColumnMap linkColumns() {
    return {{"Type", ""}};
}

}  // namespace

TAVDBWrapperStatus TAVDBCommunicator::addProduct(const ProductId& product, NBInstallStatus status) {
    if (!product.isComplete() || !isValidInstallStatus(status)) return kTAVDBInvalidArgument;
    return store(schema::kProducts, {product}, {{"Status", toInstallStatusString(status)}});
}

TAVDBWrapperStatus TAVDBCommunicator::addProductMetaInfo(const ProductId& product, const char* key,
                                                         const char* value, bool append) {
    if (!product.isComplete() || !key || !value) return kTAVDBInvalidArgument;
    return storeMetaValue(schema::kProductMeta, {.product = product, .key = key}, value, append);
}

TAVDBWrapperStatus TAVDBCommunicator::addPackageInfo(const ProductId& product, const PackageId& package,
                                                     bool addReference) {
    if (!product.isComplete() || !package.isComplete()) return kTAVDBInvalidArgument;
    const TAVDBWrapperStatus status = store(schema::kPackages, {product, package});
    if (status != kTAVDBSuccess || !addReference) return status;
    return store(schema::kPackageReferences, {product, package}, linkColumns());
}

TAVDBWrapperStatus TAVDBCommunicator::addPackageMetaInfo(const ProductId& product, const PackageId& package,
                                                         const char* key, const char* value, bool append) {
    if (!product.isComplete() || !package.isComplete() || !key || !value) return kTAVDBInvalidArgument;
    return storeMetaValue(schema::kPackageMeta, {product, package, key}, value, append);
}

TAVDBWrapperStatus TAVDBCommunicator::storeMetaValue(const schema::Table& table, const RowId& row,
                                                     std::string value, bool append) {
    std::string stored;
    if (append) {
        const TAVDBWrapperStatus status = readValue(table, row, "Value", stored);
        if (isFailure(status)) return status;
    }
    if (!stored.empty()) {
        // A substring, not an item of the list: that is how its readers search it too.
        if (stored.find(value) != std::string::npos) return kTAVDBSuccess;
        value += "," + stored;
    }
    return store(table, row, {{"Value", escapeSpecialCharacters(std::move(value))}});
}

TAVDBWrapperStatus TAVDBCommunicator::addDependentProduct(const ProductId& product,
                                                          const ProductId& dependent) {
    if (!product.isComplete() || !dependent.isComplete()) return kTAVDBInvalidArgument;
    return store(schema::kProductReferences, {.product = dependent, .referencing = product}, linkColumns());
}

TAVDBWrapperStatus TAVDBCommunicator::deleteDependentProduct(const ProductId& product,
                                                             const ProductId& dependent) {
    if (!product.isComplete() || !dependent.isComplete()) return kTAVDBInvalidArgument;
    return remove(schema::kProductReferences, {.product = dependent, .referencing = product});
}

TAVDBWrapperStatus TAVDBCommunicator::deleteProductInfo(const ProductId& product) {
    if (!product.isComplete()) return kTAVDBInvalidArgument;
    for (const schema::Table& table : {schema::kProducts, schema::kProductMeta}) {
        if (const TAVDBWrapperStatus status = remove(table, {product}); status != kTAVDBSuccess) {
            return status;
        }
    }
    return remove(schema::kProductReferences, {.referencing = product});
}

TAVDBWrapperStatus TAVDBCommunicator::deletePackageInfo(const ProductId& product, const PackageId& package) {
    if (!product.isComplete() || !package.isComplete()) return kTAVDBInvalidArgument;
    for (const schema::Table& table : {schema::kPackages, schema::kPackageMeta, schema::kPackageReferences}) {
        const TAVDBWrapperStatus status = remove(table, {product, package});
        if (status != kTAVDBSuccess) return status;
    }
    return kTAVDBSuccess;
}

TAVDBWrapperStatus TAVDBCommunicator::deleteTopLevelProduct(const ProductId& product) {
    if (!product.isComplete()) return kTAVDBInvalidArgument;
    VisitedProducts visited;
    return deleteWithDependents(product, visited);
}

TAVDBWrapperStatus TAVDBCommunicator::deleteWithDependents(const ProductId& product,
                                                           VisitedProducts& visited) {
    if (!visited.insert(insertIntoQueryMap({product})).second) return kTAVDBSuccess;

    NBProdRefStruct** dependents = nullptr;
    int* count = nullptr;
    TAVDBWrapperStatus status = getProductDependentProductList(product, &dependents, &count);
    if (isFailure(status)) return status;
    for (const NBProdRefStruct* dependent : std::span(dependents, count ? *count : 0)) {
        status = deleteIfOnlyNeededBy(
            product, {dependent->sapCode, dependent->productVersion, dependent->processorFamily}, visited);
        if (isFailure(status)) return status;
    }

    if (status = deletePackagesOf(product); isFailure(status)) return status;
    if (status = deleteBaseVersionOf(product); isFailure(status)) return status;
    return deleteProductInfo(product);
}

TAVDBWrapperStatus TAVDBCommunicator::deleteIfOnlyNeededBy(const ProductId& product,
                                                           const ProductId& dependent,
                                                           VisitedProducts& visited) {
    // A dependent linked under a family that no key can name cannot be looked up, so it is left alone, as
    // one that other products need; the link goes with this product's records.
    if (!dependent.isComplete()) return kTAVDBSuccess;

    NBProdRefStruct** references = nullptr;
    int* count = nullptr;
    TAVDBWrapperStatus status = getProductReferenceProductList(dependent, &references, &count);
    if (status != kTAVDBSuccess || *count > 1) return status;

    // The link names the version that was installed first; updates have moved the packages on since.
    std::string latest;
    status = getProductMetaInfo(dependent, kProductMetaLatestInstalledVersion, latest);
    if (isFailure(status)) return status;
    status = deleteWithDependents(latest.empty() ? dependent : dependent.withVersion(latest), visited);
    return isFailure(status) ? status : deleteDependentProduct(product, dependent);
}

TAVDBWrapperStatus TAVDBCommunicator::deletePackagesOf(const ProductId& product) {
    NBProdStruct* record = nullptr;
    TAVDBWrapperStatus status = getInstalledPackagesForProduct(product, &record);
    for (int i = 0; status == kTAVDBSuccess && i < record->packageCount; ++i) {
        const NBPackageStruct& package = *record->packages[i];
        status = deletePackageInfo(product, {package.packageName, package.packageVersion});
    }
    return status;
}

TAVDBWrapperStatus TAVDBCommunicator::deleteBaseVersionOf(const ProductId& product) {
    std::string base;
    const TAVDBWrapperStatus status = getProductMetaInfo(product, kProductMetaBaseVersion, base);
    return base.empty() ? status : deleteProductInfo(product.withVersion(base));
}

}  // namespace TAVWrapper
