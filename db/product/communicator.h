#pragma once

#include <set>
#include <string>
#include <vector>

#include "db/product/columns.h"
#include "db/product/schema.h"
#include "db/product/sqlite_wrapper.h"
#include "nbtav/product_db.h"
#include "util/sqlite/memory_manager.h"

namespace TAVWrapper {

using IXELUtils::MemoryManager;

TAVDBWrapperStatus mapSqliteErrorToTAVDBWrapperStatus(int sqliteResult);

// Whether a read went wrong, as opposed to finding something or nothing.
constexpr bool isFailure(TAVDBWrapperStatus status) {
    return status != kTAVDBSuccess && status != kTAVDBNotFound;
}

// Turns requests about products and packages into statements on one connection. The operations behave as the
// exported functions that call them (nbtav/product_db.h) except where noted, but touch their outputs only on
// success. What they hand out lives as long as the communicator.
class TAVDBCommunicator {
public:
    explicit TAVDBCommunicator(std::chrono::milliseconds busyTimeout = kBusyTimeout) : sqlite_(busyTimeout) {}

    // Opens the file unless it is open already, and for writing makes it and its folder where they are
    // missing.
    TAVDBWrapperStatus init(DBOpenMode mode);
    TAVDBWrapperStatus finalize();
    void setLogger(ixel::AbstractLogger* logger);

    // The errno behind the last failure, or 0 (TAVSqliteWrapper::getLastSystemError); once an open has
    // failed, that of the open.
    int lastSystemError() const {
        return sqlite_.isInitialized() ? sqlite_.getLastSystemError() : openingError_;
    }

    TAVDBWrapperStatus beginTransction(const char* name);
    TAVDBWrapperStatus endTransaction(const char* name);

    // Lookups. They consult the records alone, never the install folder.

    // Also sets `status`, to kNBStatusUnknown, when there is no record.
    TAVDBWrapperStatus getProductInstallStatus(const ProductId& product, NBInstallStatus* status);
    TAVDBWrapperStatus getPackageInstallStatus(const ProductId& product, const PackageId& package,
                                               NBInstallStatus* status);

    // A key, package name or package version that is null matches any.
    TAVDBWrapperStatus getProductMetaInfo(const ProductId& product, const char* key, std::string& value);
    TAVDBWrapperStatus getProductMetaInfo(const ProductId& product, ProductMetaInfoKey key,
                                          std::string& value);
    TAVDBWrapperStatus getPackageMetaInfo(const ProductId& product, const PackageId& package, const char* key,
                                          std::string& value);

    // Lists

    // Succeeds, with no version, when the filter has left none.
    TAVDBWrapperStatus getProductInstalledVersions(const char* sapCode, NBProcessorFamily family,
                                                   const char* languageFilter,
                                                   std::vector<std::string>& versions);
    TAVDBWrapperStatus getInstalledPackagesForProduct(const ProductId& product, NBProdStruct** record);
    TAVDBWrapperStatus getPackageDependentProductList(const PackageId& package, NBProdRefStruct** records,
                                                      int** count);
    TAVDBWrapperStatus getAllProductsList(NBProdRefStruct*** list, int** count);
    TAVDBWrapperStatus getAllTopLevelProductsList(NBProdRefStruct*** list, int** count);
    TAVDBWrapperStatus getProductDependentProductList(const ProductId& product, NBProdRefStruct*** list,
                                                      int** count);
    TAVDBWrapperStatus getProductReferenceProductList(const ProductId& product, NBProdRefStruct*** list,
                                                      int** count);

    // A meta value is left out if XML cannot hold it or its key as a name.
    TAVDBWrapperStatus getProductInfo(const char* sapCode, const char* productVersion, char** xmlOut);

    // Writes. Each stops at its first failing statement, and leaves undoing the others to the transaction.

    TAVDBWrapperStatus addProduct(const ProductId& product, NBInstallStatus status);
    TAVDBWrapperStatus addProductMetaInfo(const ProductId& product, const char* key, const char* value,
                                          bool append);
    TAVDBWrapperStatus addPackageInfo(const ProductId& product, const PackageId& package, bool addReference);
    TAVDBWrapperStatus addPackageMetaInfo(const ProductId& product, const PackageId& package, const char* key,
                                          const char* value, bool append);
    TAVDBWrapperStatus addDependentProduct(const ProductId& product, const ProductId& dependent);
    TAVDBWrapperStatus deleteDependentProduct(const ProductId& product, const ProductId& dependent);
    TAVDBWrapperStatus deleteProductInfo(const ProductId& product);
    TAVDBWrapperStatus deletePackageInfo(const ProductId& product, const PackageId& package);
    TAVDBWrapperStatus deleteTopLevelProduct(const ProductId& product);

private:
    using VisitedProducts = std::set<ColumnMap>;

    // The status of the wrapper's last operation, which failed: never success.
    TAVDBWrapperStatus lastFailure() const;

    // Reads the columns that `rows` names. kTAVDBNotFound if there is no row.
    TAVDBWrapperStatus select(const schema::Table& table, const RowId& where, ResultSet& rows);

    // The same, logging a failure with `args` and then the status.
    template <class... Args>
    TAVDBWrapperStatus select(const schema::Table& table, const RowId& where, ResultSet& rows,
                              ixel::LogFormat<Args..., TAVDBWrapperStatus> message, const Args&... args) {
        const TAVDBWrapperStatus status = select(table, where, rows);
        if (isFailure(status)) log_.error(message, args..., status);
        return status;
    }

    // `otherColumns` are escaped already.
    TAVDBWrapperStatus store(const schema::Table& table, const RowId& row, ColumnMap otherColumns = {});
    TAVDBWrapperStatus remove(const schema::Table& table, const RowId& where);

    TAVDBWrapperStatus readValue(const schema::Table& table, const RowId& where, const char* column,
                                 std::string& value);
    TAVDBWrapperStatus storeMetaValue(const schema::Table& table, const RowId& row, std::string value,
                                      bool append);

    NBProdRefStruct toRecord(const ResultSet::Record& row);
    TAVDBWrapperStatus handOut(const ResultSet& rows, NBProdRefStruct**& list, int*& count);

    TAVDBWrapperStatus deleteWithDependents(const ProductId& product, VisitedProducts& visited);
    TAVDBWrapperStatus deleteIfOnlyNeededBy(const ProductId& product, const ProductId& dependent,
                                            VisitedProducts& visited);
    TAVDBWrapperStatus deletePackagesOf(const ProductId& product);
    TAVDBWrapperStatus deleteBaseVersionOf(const ProductId& product);

    SessionLog log_;
    TAVSqliteWrapper sqlite_;
    int openingError_ = 0;
    MemoryManager pool_;
};

}  // namespace TAVWrapper
