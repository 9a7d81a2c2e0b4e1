#include "nbtav/product_db.h"

#include <tuple>

#include "db/product/session_manager.h"
#include "db/product/system_error.h"
#include "util/sqlite/guarded.h"

using TAVWrapper::DBSessionManager;
using TAVWrapper::NBTAVDBSession;
using TAVWrapper::TAVDBCommunicator;

namespace {

template <class Operation>
TAVDBWrapperStatus guarded(const Operation& operation) noexcept {
    return IXELUtils::guardedAs<kTAVDBOutOfMemory, kTAVDBFailure>(operation);
}

template <class Operation>
TAVDBWrapperStatus withSession(const char* sessionId, const Operation& operation) noexcept {
    return guarded([&]() -> TAVDBWrapperStatus {
        const auto session = DBSessionManager::getInstance().getSession(sessionId);
        if (!session) return kTAVDBUnknownSession;
        return operation(*session);
    });
}

template <class Operation>
TAVDBWrapperStatus withDatabase(const char* sessionId, const Operation& operation) noexcept {
    return withSession(sessionId,
                       [&](NBTAVDBSession& session) { return operation(session.getTAVDBCommicator()); });
}

}  // namespace

int TAVWrapper::lastSystemError(const char* sessionId) noexcept {
    int error = 0;
    std::ignore = withDatabase(sessionId, [&](TAVDBCommunicator& db) {
        error = db.lastSystemError();
        return kTAVDBSuccess;
    });
    return error;
}

int TAVWrapper::lastOpeningError() noexcept {
    return DBSessionManager::lastCreationError();
}

TAVDBWrapperStatus tavDbCreateSession(char** sessionId, DBOpenMode mode) {
    if (!sessionId) return kTAVDBInvalidArgument;
    return guarded([&] { return DBSessionManager::getInstance().createSession(mode, *sessionId); });
}

TAVDBWrapperStatus tavDbCloseSession(const char* sessionId) {
    if (!sessionId) return kTAVDBInvalidArgument;
    return guarded([&] {
        return DBSessionManager::getInstance().removeSession(sessionId) ? kTAVDBSuccess
                                                                        : kTAVDBUnknownSession;
    });
}

TAVDBWrapperStatus tavDbSetIXELLogger(const char* sessionId, void* logger) {
    if (!logger) return kTAVDBInvalidArgument;
    return withDatabase(sessionId, [&](TAVDBCommunicator& db) {
        db.setLogger(static_cast<ixel::AbstractLogger*>(logger));
        return kTAVDBSuccess;
    });
}

TAVDBWrapperStatus tavDbBeginTransaction(const char* sessionId, const char* name) {
    return withDatabase(sessionId, [&](TAVDBCommunicator& db) { return db.beginTransction(name); });
}

TAVDBWrapperStatus tavDbEndTransaction(const char* sessionId, const char* name) {
    return withDatabase(sessionId, [&](TAVDBCommunicator& db) { return db.endTransaction(name); });
}

TAVDBWrapperStatus tavDbGetProductInstallStatus(const char* sessionId, const char* sapCode,
                                                const char* productVersion, NBProcessorFamily family,
                                                NBInstallStatus* status) {
    return withSession(sessionId, [&](NBTAVDBSession& session) {
        return session.getProductInstallStatus({sapCode, productVersion, family}, status);
    });
}

TAVDBWrapperStatus tavDbGetPackageInstallStatus(const char* sessionId, const char* sapCode,
                                                const char* productVersion, NBProcessorFamily family,
                                                const char* packageName, const char* packageVersion,
                                                NBInstallStatus* status) {
    return withDatabase(sessionId, [&](TAVDBCommunicator& db) {
        return db.getPackageInstallStatus({sapCode, productVersion, family}, {packageName, packageVersion},
                                          status);
    });
}

TAVDBWrapperStatus tavDbGetProductInstalledVersions(const char* sessionId, const char* sapCode,
                                                    NBProcessorFamily family, const char* languageFilter,
                                                    char** versions) {
    if (!sapCode || !versions) return kTAVDBInvalidArgument;
    return withSession(sessionId, [&](NBTAVDBSession& session) {
        return session.getProductInstalledVersions(sapCode, family, languageFilter, *versions);
    });
}

TAVDBWrapperStatus tavDbGetProductMetaInfo(const char* sessionId, const char* sapCode,
                                           const char* productVersion, NBProcessorFamily family,
                                           ProductMetaInfoKey key, char** value) {
    return tavDbGetProductMetaInfoC(sessionId, sapCode, productVersion, family,
                                    TAVWrapper::getStringFromProductMetaInfoKey(key), value);
}

TAVDBWrapperStatus tavDbGetProductMetaInfoC(const char* sessionId, const char* sapCode,
                                            const char* productVersion, NBProcessorFamily family,
                                            const char* key, char** value) {
    if (!sapCode || !productVersion || !value) return kTAVDBInvalidArgument;
    return withSession(sessionId, [&](NBTAVDBSession& session) {
        return session.getProductMetaInfo({sapCode, productVersion, family}, key, *value);
    });
}

TAVDBWrapperStatus tavDbGetPackageMetaInfo(const char* sessionId, const char* sapCode,
                                           const char* productVersion, NBProcessorFamily family,
                                           const char* packageName, const char* packageVersion,
                                           PackageMetaInfoKey key, char** value) {
    return tavDbGetPackageMetaInfoC(sessionId, sapCode, productVersion, family, packageName, packageVersion,
                                    TAVWrapper::getStringFromPackageMetaInfoKey(key), value);
}

TAVDBWrapperStatus tavDbGetPackageMetaInfoC(const char* sessionId, const char* sapCode,
                                            const char* productVersion, NBProcessorFamily family,
                                            const char* packageName, const char* packageVersion,
                                            const char* key, char** value) {
    if (!sapCode || !productVersion || !packageName || !packageVersion || !value) {
        return kTAVDBInvalidArgument;
    }
    return withSession(sessionId, [&](NBTAVDBSession& session) {
        return session.getPackageMetaInfo({sapCode, productVersion, family}, {packageName, packageVersion},
                                          key, *value);
    });
}

TAVDBWrapperStatus tavDbGetInstalledPackagesForProduct(const char* sessionId, const char* sapCode,
                                                       const char* productVersion, NBProcessorFamily family,
                                                       NBProdStruct** product) {
    return withDatabase(sessionId, [&](TAVDBCommunicator& db) {
        return db.getInstalledPackagesForProduct({sapCode, productVersion, family}, product);
    });
}

TAVDBWrapperStatus tavDbGetPackageDependentProductList(const char* sessionId, const char* packageName,
                                                       const char* packageVersion, NBProdRefStruct** products,
                                                       int** count) {
    return withDatabase(sessionId, [&](TAVDBCommunicator& db) {
        return db.getPackageDependentProductList({packageName, packageVersion}, products, count);
    });
}

TAVDBWrapperStatus tavDbGetAllProducts(const char* sessionId, NBProdRefStruct*** list, int** count) {
    return withDatabase(sessionId, [&](TAVDBCommunicator& db) { return db.getAllProductsList(list, count); });
}

TAVDBWrapperStatus tavDbGetAllTopLevelProducts(const char* sessionId, NBProdRefStruct*** list, int** count) {
    return withDatabase(sessionId,
                        [&](TAVDBCommunicator& db) { return db.getAllTopLevelProductsList(list, count); });
}

TAVDBWrapperStatus tavDbGetProductDependentProductList(const char* sessionId, const char* sapCode,
                                                       const char* productVersion, NBProcessorFamily family,
                                                       NBProdRefStruct*** list, int** count) {
    return withDatabase(sessionId, [&](TAVDBCommunicator& db) {
        return db.getProductDependentProductList({sapCode, productVersion, family}, list, count);
    });
}

TAVDBWrapperStatus tavDbGetProductReferenceProductList(const char* sessionId, const char* sapCode,
                                                       const char* productVersion, NBProcessorFamily family,
                                                       NBProdRefStruct*** list, int** count) {
    return withDatabase(sessionId, [&](TAVDBCommunicator& db) {
        return db.getProductReferenceProductList({sapCode, productVersion, family}, list, count);
    });
}

TAVDBWrapperStatus tavDbAddProduct(const char* sessionId, const char* sapCode, const char* productVersion,
                                   NBProcessorFamily family, NBInstallStatus status) {
    return withDatabase(sessionId, [&](TAVDBCommunicator& db) {
        return db.addProduct({sapCode, productVersion, family}, status);
    });
}

TAVDBWrapperStatus tavDbAddProductMetaInfo(const char* sessionId, const char* sapCode,
                                           const char* productVersion, NBProcessorFamily family,
                                           ProductMetaInfoKey key, const char* value, bool append) {
    return tavDbAddProductMetaInfoC(sessionId, sapCode, productVersion, family,
                                    TAVWrapper::getStringFromProductMetaInfoKey(key), value, append);
}

TAVDBWrapperStatus tavDbAddProductMetaInfoC(const char* sessionId, const char* sapCode,
                                            const char* productVersion, NBProcessorFamily family,
                                            const char* key, const char* value, bool append) {
    return withDatabase(sessionId, [&](TAVDBCommunicator& db) {
        return db.addProductMetaInfo({sapCode, productVersion, family}, key, value, append);
    });
}

TAVDBWrapperStatus tavDbAddPackage(const char* sessionId, const char* sapCode, const char* productVersion,
                                   NBProcessorFamily family, const char* packageName,
                                   const char* packageVersion, bool addReference) {
    return withDatabase(sessionId, [&](TAVDBCommunicator& db) {
        return db.addPackageInfo({sapCode, productVersion, family}, {packageName, packageVersion},
                                 addReference);
    });
}

TAVDBWrapperStatus tavDbAddPackageMetaInfo(const char* sessionId, const char* sapCode,
                                           const char* productVersion, NBProcessorFamily family,
                                           const char* packageName, const char* packageVersion,
                                           PackageMetaInfoKey key, const char* value, bool append) {
    return tavDbAddPackageMetaInfoC(sessionId, sapCode, productVersion, family, packageName, packageVersion,
                                    TAVWrapper::getStringFromPackageMetaInfoKey(key), value, append);
}

TAVDBWrapperStatus tavDbAddPackageMetaInfoC(const char* sessionId, const char* sapCode,
                                            const char* productVersion, NBProcessorFamily family,
                                            const char* packageName, const char* packageVersion,
                                            const char* key, const char* value, bool append) {
    return withDatabase(sessionId, [&](TAVDBCommunicator& db) {
        return db.addPackageMetaInfo({sapCode, productVersion, family}, {packageName, packageVersion}, key,
                                     value, append);
    });
}

TAVDBWrapperStatus tavDbAddDependentProduct(const char* sessionId, const char* sapCode,
                                            const char* productVersion, NBProcessorFamily family,
                                            const char* dependentSapCode, const char* dependentVersion,
                                            NBProcessorFamily dependentFamily) {
    return withDatabase(sessionId, [&](TAVDBCommunicator& db) {
        return db.addDependentProduct({sapCode, productVersion, family},
                                      {dependentSapCode, dependentVersion, dependentFamily});
    });
}

TAVDBWrapperStatus tavDbDeleteDependentProduct(const char* sessionId, const char* sapCode,
                                               const char* productVersion, NBProcessorFamily family,
                                               const char* dependentSapCode, const char* dependentVersion,
                                               NBProcessorFamily dependentFamily) {
    return withDatabase(sessionId, [&](TAVDBCommunicator& db) {
        return db.deleteDependentProduct({sapCode, productVersion, family},
                                         {dependentSapCode, dependentVersion, dependentFamily});
    });
}

TAVDBWrapperStatus tavDbDeleteProduct(const char* sessionId, const char* sapCode, const char* productVersion,
                                      NBProcessorFamily family) {
    return withDatabase(sessionId, [&](TAVDBCommunicator& db) {
        return db.deleteProductInfo({sapCode, productVersion, family});
    });
}

TAVDBWrapperStatus tavDbDeletePackage(const char* sessionId, const char* sapCode, const char* productVersion,
                                      NBProcessorFamily family, const char* packageName,
                                      const char* packageVersion) {
    return withDatabase(sessionId, [&](TAVDBCommunicator& db) {
        return db.deletePackageInfo({sapCode, productVersion, family}, {packageName, packageVersion});
    });
}

TAVDBWrapperStatus tavDbDeleteTopLevelProduct(const char* sessionId, const char* sapCode,
                                              const char* productVersion, NBProcessorFamily family) {
    return withDatabase(sessionId, [&](TAVDBCommunicator& db) {
        return db.deleteTopLevelProduct({sapCode, productVersion, family});
    });
}

TAVDBWrapperStatus tavDbSetProductInstallDir(const char* sessionId, const char* sapCode,
                                             const char* productVersion, NBProcessorFamily family,
                                             const char* installDir, const char* launchPath) {
    return withSession(sessionId, [&](NBTAVDBSession& session) {
        return session.setProductInstallDir({sapCode, productVersion, family}, installDir, launchPath);
    });
}

TAVDBWrapperStatus tavDbGetProductInstallDir(const char* sessionId, const char* sapCode,
                                             const char* productVersion, NBProcessorFamily family,
                                             char** installDir) {
    if (!sapCode || !productVersion || !installDir) return kTAVDBInvalidArgument;
    return withSession(sessionId, [&](NBTAVDBSession& session) {
        return session.getProductInstallDir({sapCode, productVersion, family}, *installDir);
    });
}

TAVDBWrapperStatus tavDbGetProductLaunchPath(const char* sessionId, const char* sapCode,
                                             const char* productVersion, NBProcessorFamily family,
                                             char** launchPath) {
    if (!sapCode || !productVersion || !launchPath) return kTAVDBInvalidArgument;
    return withSession(sessionId, [&](NBTAVDBSession& session) {
        return session.getProductLaunchPath({sapCode, productVersion, family}, *launchPath);
    });
}

TAVDBWrapperStatus TAVWrapper::getProductInfo(const char* sessionId, const char* sapCode,
                                              const char* productVersion, char** xmlOut) {
    return withDatabase(
        sessionId, [&](TAVDBCommunicator& db) { return db.getProductInfo(sapCode, productVersion, xmlOut); });
}
