#include <algorithm>

#include "db/product/communicator.h"

namespace TAVWrapper {
namespace {

// The columns of an NBProdRefStruct.
ResultSet productRows(const char* lastColumn, const std::string& prefix = "") {
    return ResultSet({prefix + "SAPCode", prefix + "ProductVersion", prefix + "ProcessorFamily", lastColumn});
}

}  // namespace

TAVDBWrapperStatus TAVDBCommunicator::readValue(const schema::Table& table, const RowId& where,
                                                const char* column, std::string& value) {
    if (!where.product.isComplete()) return kTAVDBInvalidArgument;
    ResultSet rows({column});
    const TAVDBWrapperStatus status =
        select(table, where, rows,
               "Error in getting product install status for sapCode='%s' and version='%s'. Error Code: %d",
               where.product.sapCode, where.product.version);
    if (status == kTAVDBSuccess) rows.getValueAtRowAndColumn(0, 0, value);
    return status;
}

TAVDBWrapperStatus TAVDBCommunicator::getProductInstallStatus(const ProductId& product,
                                                              NBInstallStatus* status) {
    std::string text;
    const TAVDBWrapperStatus result = readValue(schema::kProducts, {product}, "Status", text);
    if (status && !isFailure(result)) *status = getInstallStatusFromString(text);
    return result;
}

TAVDBWrapperStatus TAVDBCommunicator::getPackageInstallStatus(const ProductId& product,
                                                              const PackageId& package,
                                                              NBInstallStatus* status) {
    if (!product.isComplete() || !package.isComplete() || !status) return kTAVDBInvalidArgument;
    ResultSet rows({"count(*)"});
    const TAVDBWrapperStatus result =
        select(schema::kPackages, {product, package}, rows,
               "Error in getting product install status for "
               "sapCode='%s',version='%s',packageName='%s',packageVersion='%s'. "
               "Error Code: %d",
               product.sapCode, product.version, package.name, package.version);
    if (result == kTAVDBSuccess) {
        *status = rows.records()[0][0] == "0" ? kNBStatusNotInstalled : kNBStatusInstalled;
    }
    return result;
}

TAVDBWrapperStatus TAVDBCommunicator::getProductMetaInfo(const ProductId& product, const char* key,
                                                         std::string& value) {
    return readValue(schema::kProductMeta, {.product = product, .key = key}, "Value", value);
}

TAVDBWrapperStatus TAVDBCommunicator::getProductMetaInfo(const ProductId& product, ProductMetaInfoKey key,
                                                         std::string& value) {
    return getProductMetaInfo(product, getStringFromProductMetaInfoKey(key), value);
}

TAVDBWrapperStatus TAVDBCommunicator::getPackageMetaInfo(const ProductId& product, const PackageId& package,
                                                         const char* key, std::string& value) {
    return readValue(schema::kPackageMeta, {product, package, key}, "Value", value);
}

TAVDBWrapperStatus TAVDBCommunicator::getProductInstalledVersions(const char* sapCode,
                                                                  NBProcessorFamily family,
                                                                  const char* languageFilter,
                                                                  std::vector<std::string>& versions) {
    if (!sapCode || !isValidProcessorFamily(family)) return kTAVDBInvalidArgument;
    const ProductId anyVersion{.sapCode = sapCode, .family = family};
    ResultSet rows({"ProductVersion"});
    const TAVDBWrapperStatus status =
        select(schema::kProducts, {anyVersion}, rows,
               "Error in getting installed product versions for sapcode='%s'. Error Code: %d", sapCode);
    if (status != kTAVDBSuccess) return status;

    std::vector<std::string> matching;
    for (const ResultSet::Record& row : rows.records()) {
        const std::string& version = row.front();
        if (languageFilter) {
            std::string languages;
            const TAVDBWrapperStatus read =
                getProductMetaInfo(anyVersion.withVersion(version), kProductMetaInstallLang, languages);
            if (isFailure(read)) return read;
            if (languages.find(languageFilter) == std::string::npos) continue;
        }
        matching.push_back(version);
    }
    versions = std::move(matching);
    return kTAVDBSuccess;
}

TAVDBWrapperStatus TAVDBCommunicator::getInstalledPackagesForProduct(const ProductId& product,
                                                                     NBProdStruct** record) {
    if (!product.sapCode || !product.version || !record) return kTAVDBInvalidArgument;
    ResultSet rows({"PackageName", "PackageVersion"});
    const TAVDBWrapperStatus status =
        select(schema::kPackages, {product}, rows,
               "Error in getting installed product list for sapCode='%s' and version='%s and processor "
               "family='%s''. Error Code: %d",
               product.sapCode, product.version, toProcessorFamilyString(product.family));
    if (status != kTAVDBSuccess) return status;

    auto* packages = pool_.allocate<NBPackageStruct*>(rows.records().size());
    std::ranges::transform(rows.records(), packages, [&](const ResultSet::Record& row) {
        return pool_.copy(NBPackageStruct{pool_.copyString(row[0]), pool_.copyString(row[1])});
    });
    *record = pool_.copy(NBProdStruct{pool_.copyString(product.sapCode), pool_.copyString(product.version),
                                      product.family, packages, rows.getNumberOfRows()});
    return kTAVDBSuccess;
}

TAVDBWrapperStatus TAVDBCommunicator::getPackageDependentProductList(const PackageId& package,
                                                                     NBProdRefStruct** records, int** count) {
    if (!package.isComplete() || !records || !count) return kTAVDBInvalidArgument;
    ResultSet rows = productRows("Type");
    const TAVDBWrapperStatus status = select(
        schema::kPackageReferences, {.package = package}, rows,
        "Error in getting package dependent product list for package='%s' and version='%s'. Error Code: %d",
        package.name, package.version);
    if (status != kTAVDBSuccess) return status;

    auto* array = pool_.allocate<NBProdRefStruct>(rows.records().size());
    std::ranges::transform(rows.records(), array,
                           [&](const ResultSet::Record& row) { return toRecord(row); });
    *count = pool_.copy(rows.getNumberOfRows());
    *records = array;
    return kTAVDBSuccess;
}

TAVDBWrapperStatus TAVDBCommunicator::getAllProductsList(NBProdRefStruct*** list, int** count) {
    if (!list || !count) return kTAVDBInvalidArgument;
    ResultSet rows = productRows("Status");
    const TAVDBWrapperStatus status =
        select(schema::kProducts, {}, rows, "Error in getting installed product list. Error Code: %d");
    return status == kTAVDBSuccess ? handOut(rows, *list, *count) : status;
}

TAVDBWrapperStatus TAVDBCommunicator::getAllTopLevelProductsList(NBProdRefStruct*** list, int** count) {
    if (!list || !count) return kTAVDBInvalidArgument;
    ResultSet rows = productRows("Status");
    const TAVDBWrapperStatus status =
        select(schema::kProducts, {}, rows, "Error in getting installed product list. Error Code: ?%d");
    if (status != kTAVDBSuccess) return status;

    ResultSet topLevel(rows.getColumnNames());
    for (const ResultSet::Record& row : rows.records()) {
        // Another writer may have stored a family that no key can name: such a row is no top-level product,
        // and no reason to fail the others.
        const ProductId product{row[0].c_str(), row[1].c_str(), toProcessorFamilyEnum(row[2])};
        if (!product.isComplete()) continue;

        NBProdRefStruct** references = nullptr;
        int* referenceCount = nullptr;
        const TAVDBWrapperStatus referenced =
            getProductReferenceProductList(product, &references, &referenceCount);
        if (isFailure(referenced)) return referenced;
        if (referenced == kTAVDBNotFound) topLevel.addRecord(row);
    }
    return topLevel.records().empty() ? kTAVDBNotFound : handOut(topLevel, *list, *count);
}

TAVDBWrapperStatus TAVDBCommunicator::getProductDependentProductList(const ProductId& product,
                                                                     NBProdRefStruct*** list, int** count) {
    if (!product.isComplete() || !list || !count) return kTAVDBInvalidArgument;
    ResultSet rows = productRows("Type");
    const TAVDBWrapperStatus status = select(
        schema::kProductReferences, {.referencing = product}, rows,
        "Error in getting product dependent product list for product='%s' and version='%s'. Error Code: %d",
        product.sapCode, product.version);
    return status == kTAVDBSuccess ? handOut(rows, *list, *count) : status;
}

TAVDBWrapperStatus TAVDBCommunicator::getProductReferenceProductList(const ProductId& product,
                                                                     NBProdRefStruct*** list, int** count) {
    if (!product.isComplete() || !list || !count) return kTAVDBInvalidArgument;
    ResultSet rows = productRows("Type", "Referencing");
    const TAVDBWrapperStatus status = select(
        schema::kProductReferences, {product}, rows,
        "Error in getting product reference product list for product='%s' and version='%s'. Error Code: %d",
        product.sapCode, product.version);
    return status == kTAVDBSuccess ? handOut(rows, *list, *count) : status;
}

NBProdRefStruct TAVDBCommunicator::toRecord(const ResultSet::Record& row) {
    return {pool_.copyString(row[0]), pool_.copyString(row[1]), toProcessorFamilyEnum(row[2]),
            pool_.copyString(row[3])};
}

TAVDBWrapperStatus TAVDBCommunicator::handOut(const ResultSet& rows, NBProdRefStruct**& list, int*& count) {
    auto* array = pool_.allocate<NBProdRefStruct*>(rows.records().size());
    std::ranges::transform(rows.records(), array,
                           [&](const ResultSet::Record& row) { return pool_.copy(toRecord(row)); });
    count = pool_.copy(rows.getNumberOfRows());
    list = array;
    return kTAVDBSuccess;
}

}  // namespace TAVWrapper
