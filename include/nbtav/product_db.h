#ifndef NBTAV_PRODUCT_DB_H
#define NBTAV_PRODUCT_DB_H

/* The product installation database, "Library/Application Support/Kelvo/mirt/nbtav.db" below the machine
 * root: which products and packages are installed, their meta values, and which product depends on which.
 *
 * Sessions: every call goes through a session, which is one connection to the file. A session is used by one
 * thread at a time; different sessions may be used at once and meet through the file's locks. A session is
 * known by the address of its id, so pass back the very pointer: an equal text elsewhere is no session.
 *
 * Ownership: every text, record, list and count handed out belongs to the session and lives until it closes.
 * Outputs are left untouched on any result but success, unless a function says otherwise.
 *
 * Texts are UTF-8 and may hold any quotes. A product is named by SAP code, version and processor family; a
 * package by its product, name and version. */

#include <stdbool.h>

#include "nbtav/export.h"

/* An enumeration as wide as `unsigned`, in both languages. */
#ifdef __cplusplus
#define NBTAV_DB_ENUM(name) enum name : unsigned
extern "C" {
#else
#define NBTAV_DB_ENUM(name) \
    typedef unsigned name;  \
    enum
#endif

typedef int TAVDBWrapperStatus;
enum {
    kTAVDBSuccess = 0,
    kTAVDBInvalidArgument = 1, /* a null pointer, or a family or status out of range */
    kTAVDBCloseFailed = 3,
    kTAVDBOutOfMemory = 5,
    kTAVDBIOError = 6, /* also: the disk is full, or the file is no database */
    kTAVDBCorrupt = 7,
    kTAVDBConstraint = 8,
    kTAVDBNotFound = 10,
    kTAVDBNoAccess = 11, /* also: a write in a read-only session, or a read-only open of a missing file */
    kTAVDBFailure = 12,
    kTAVDBBusy = 14, /* another session held the file for about six seconds */
    kTAVDBReportFailed = 19,
    kTAVDBUnknownSession = 20
};

/* Only a read-write session creates a missing file or upgrades an old one. */
NBTAV_DB_ENUM(DBOpenMode){
    kDBOpenReadOnly = 0,
    kDBOpenReadWrite = 1,
};

NBTAV_DB_ENUM(NBInstallStatus){
    kNBStatusNotInstalled = 0,
    kNBStatusInstalled = 1,
    kNBStatusInstalledOther = 2, /* never written by the installer, which reads it as installed */
    kNBStatusUnknown = 3,
};

NBTAV_DB_ENUM(NBProcessorFamily){
    kNBFamily32Bit = 0,
    kNBFamily64Bit = 1,
    kNBFamilyInvalid = 2,
};

/* The stored key is the name without its prefix: "AppLaunch". */
NBTAV_DB_ENUM(ProductMetaInfoKey){
    kProductMetaAppLaunch = 0,
    kProductMetaInstallLang = 1,
    kProductMetaLatestInstalledVersion = 2,
    kProductMetaBaseVersion = 3,
    kProductMetaPlatform = 4,
    kProductMetaConflictingProcesses = 5,
    kProductMetaConflictingProcessesXML = 6,
    kProductMetaName = 7,
    kProductMetaBuildVersion = 8,
};

NBTAV_DB_ENUM(PackageMetaInfoKey){
    kPackageMetaType = 0,
    kPackageMetaSequenceNumber = 1,
    kPackageMetaUninstallTAVX = 2,
    kPackageMetaUninstallTAVXHash = 3,
    kPackageMetaRepairTAVX = 4,
    kPackageMetaRepairTAVXHash = 5,
    kPackageMetaInstallSize = 6,
    kPackageMetaProcessorFamily = 7,
    kPackageMetaTargetFolderList = 8,
};

#undef NBTAV_DB_ENUM

typedef struct NBProdRefStruct {
    char* sapCode;
    char* productVersion;
    NBProcessorFamily processorFamily;
    char* typeOrStatus; /* the stored status ("1") in lists of products, the link's type in lists of links */
} NBProdRefStruct;

typedef struct NBPackageStruct {
    char* packageName;
    char* packageVersion;
} NBPackageStruct;

typedef struct NBProdStruct {
    char* sapCode;
    char* productVersion;
    NBProcessorFamily processorFamily;
    NBPackageStruct** packages;
    int packageCount;
} NBProdStruct;

/* Sessions and transactions */

NBTAV_EXPORT TAVDBWrapperStatus tavDbCreateSession(char** sessionId, DBOpenMode mode);

/* Rolls back a transaction that is still open, and frees the id with everything handed out. */
NBTAV_EXPORT TAVDBWrapperStatus tavDbCloseSession(const char* sessionId);

/* `logger` is an ixel::AbstractLogger that outlives the session. Without one the session logs nothing. */
NBTAV_EXPORT TAVDBWrapperStatus tavDbSetIXELLogger(const char* sessionId, void* logger);

/* Transactions do not nest. Outside one, each statement of a write is committed on its own. */
NBTAV_EXPORT TAVDBWrapperStatus tavDbBeginTransaction(const char* sessionId, const char* name);
NBTAV_EXPORT TAVDBWrapperStatus tavDbEndTransaction(const char* sessionId, const char* name);

/* Install status */

/* The stored status. Without a record, or when tavDbGetProductInstallDir finds no folder, the result is
 * kTAVDBNotFound and the status kNBStatusUnknown. `status` may be null. */
NBTAV_EXPORT TAVDBWrapperStatus tavDbGetProductInstallStatus(const char* sessionId, const char* sapCode,
                                                             const char* productVersion,
                                                             NBProcessorFamily family,
                                                             NBInstallStatus* status);

/* Succeeds with kNBStatusInstalled or kNBStatusNotInstalled. */
NBTAV_EXPORT TAVDBWrapperStatus tavDbGetPackageInstallStatus(
    const char* sessionId, const char* sapCode, const char* productVersion, NBProcessorFamily family,
    const char* packageName, const char* packageVersion, NBInstallStatus* status);

/* The versions whose install folder is still there, joined by ","; kTAVDBNotFound if there is none. Unless it
 * is null, `languageFilter` must occur in a version's "InstallLang" value. */
NBTAV_EXPORT TAVDBWrapperStatus tavDbGetProductInstalledVersions(const char* sessionId, const char* sapCode,
                                                                 NBProcessorFamily family,
                                                                 const char* languageFilter, char** versions);

/* Reading meta values. When the value is missing (kTAVDBNotFound) or cannot be read, `value` receives an
 * empty text. The forms ending in C take the key as a text. */

NBTAV_EXPORT TAVDBWrapperStatus tavDbGetProductMetaInfo(const char* sessionId, const char* sapCode,
                                                        const char* productVersion, NBProcessorFamily family,
                                                        ProductMetaInfoKey key, char** value);
NBTAV_EXPORT TAVDBWrapperStatus tavDbGetProductMetaInfoC(const char* sessionId, const char* sapCode,
                                                         const char* productVersion, NBProcessorFamily family,
                                                         const char* key, char** value);
NBTAV_EXPORT TAVDBWrapperStatus tavDbGetPackageMetaInfo(const char* sessionId, const char* sapCode,
                                                        const char* productVersion, NBProcessorFamily family,
                                                        const char* packageName, const char* packageVersion,
                                                        PackageMetaInfoKey key, char** value);
NBTAV_EXPORT TAVDBWrapperStatus tavDbGetPackageMetaInfoC(const char* sessionId, const char* sapCode,
                                                         const char* productVersion, NBProcessorFamily family,
                                                         const char* packageName, const char* packageVersion,
                                                         const char* key, char** value);

/* Lists. One that would be empty is not handed out: the result is kTAVDBNotFound. */

/* A family out of range stands for every family. */
NBTAV_EXPORT TAVDBWrapperStatus tavDbGetInstalledPackagesForProduct(const char* sessionId,
                                                                    const char* sapCode,
                                                                    const char* productVersion,
                                                                    NBProcessorFamily family,
                                                                    NBProdStruct** product);

/* The products that added the package with a reference, as an array of records (not of pointers). */
NBTAV_EXPORT TAVDBWrapperStatus tavDbGetPackageDependentProductList(const char* sessionId,
                                                                    const char* packageName,
                                                                    const char* packageVersion,
                                                                    NBProdRefStruct** products, int** count);

NBTAV_EXPORT TAVDBWrapperStatus tavDbGetAllProducts(const char* sessionId, NBProdRefStruct*** list,
                                                    int** count);

/* The products on which no product depends. */
NBTAV_EXPORT TAVDBWrapperStatus tavDbGetAllTopLevelProducts(const char* sessionId, NBProdRefStruct*** list,
                                                            int** count);

/* The products on which this one depends. */
NBTAV_EXPORT TAVDBWrapperStatus tavDbGetProductDependentProductList(const char* sessionId,
                                                                    const char* sapCode,
                                                                    const char* productVersion,
                                                                    NBProcessorFamily family,
                                                                    NBProdRefStruct*** list, int** count);

/* The products that depend on this one. */
NBTAV_EXPORT TAVDBWrapperStatus tavDbGetProductReferenceProductList(const char* sessionId,
                                                                    const char* sapCode,
                                                                    const char* productVersion,
                                                                    NBProcessorFamily family,
                                                                    NBProdRefStruct*** list, int** count);

/* Writing. Each call replaces what was recorded under the same name. With `append`, a stored meta value that
 * contains `value` anywhere stays as it is, and any other becomes "value,stored". */

NBTAV_EXPORT TAVDBWrapperStatus tavDbAddProduct(const char* sessionId, const char* sapCode,
                                                const char* productVersion, NBProcessorFamily family,
                                                NBInstallStatus status);
NBTAV_EXPORT TAVDBWrapperStatus tavDbAddProductMetaInfo(const char* sessionId, const char* sapCode,
                                                        const char* productVersion, NBProcessorFamily family,
                                                        ProductMetaInfoKey key, const char* value,
                                                        bool append);
NBTAV_EXPORT TAVDBWrapperStatus tavDbAddProductMetaInfoC(const char* sessionId, const char* sapCode,
                                                         const char* productVersion, NBProcessorFamily family,
                                                         const char* key, const char* value, bool append);

/* `addReference` is for shared packages: see tavDbGetPackageDependentProductList. */
NBTAV_EXPORT TAVDBWrapperStatus tavDbAddPackage(const char* sessionId, const char* sapCode,
                                                const char* productVersion, NBProcessorFamily family,
                                                const char* packageName, const char* packageVersion,
                                                bool addReference);
NBTAV_EXPORT TAVDBWrapperStatus tavDbAddPackageMetaInfo(const char* sessionId, const char* sapCode,
                                                        const char* productVersion, NBProcessorFamily family,
                                                        const char* packageName, const char* packageVersion,
                                                        PackageMetaInfoKey key, const char* value,
                                                        bool append);
NBTAV_EXPORT TAVDBWrapperStatus tavDbAddPackageMetaInfoC(const char* sessionId, const char* sapCode,
                                                         const char* productVersion, NBProcessorFamily family,
                                                         const char* packageName, const char* packageVersion,
                                                         const char* key, const char* value, bool append);

/* Records that the first product depends on the second, its "dependent". */
NBTAV_EXPORT TAVDBWrapperStatus tavDbAddDependentProduct(const char* sessionId, const char* sapCode,
                                                         const char* productVersion, NBProcessorFamily family,
                                                         const char* dependentSapCode,
                                                         const char* dependentVersion,
                                                         NBProcessorFamily dependentFamily);

/* Deleting. What is not recorded counts as deleted. */

NBTAV_EXPORT TAVDBWrapperStatus tavDbDeleteDependentProduct(
    const char* sessionId, const char* sapCode, const char* productVersion, NBProcessorFamily family,
    const char* dependentSapCode, const char* dependentVersion, NBProcessorFamily dependentFamily);

/* The product, its meta values and its links to its dependents. Its packages stay. */
NBTAV_EXPORT TAVDBWrapperStatus tavDbDeleteProduct(const char* sessionId, const char* sapCode,
                                                   const char* productVersion, NBProcessorFamily family);

/* The package, its meta values and its reference. */
NBTAV_EXPORT TAVDBWrapperStatus tavDbDeletePackage(const char* sessionId, const char* sapCode,
                                                   const char* productVersion, NBProcessorFamily family,
                                                   const char* packageName, const char* packageVersion);

/* The product with its packages and its base version, and likewise each dependent that no other product
 * needs. Stops at the first failure. */
NBTAV_EXPORT TAVDBWrapperStatus tavDbDeleteTopLevelProduct(const char* sessionId, const char* sapCode,
                                                           const char* productVersion,
                                                           NBProcessorFamily family);

/* Install folder and launch path. Both are followed when they move, if they existed when they were set. */

/* A null `launchPath` leaves the recorded one as it is. */
NBTAV_EXPORT TAVDBWrapperStatus tavDbSetProductInstallDir(const char* sessionId, const char* sapCode,
                                                          const char* productVersion,
                                                          NBProcessorFamily family, const char* installDir,
                                                          const char* launchPath);

/* Where the folder is now. kTAVDBNotFound when it or the launch path lies in a trash; also when it is gone,
 * and then `installDir` receives the stored path (empty if there is none). */
NBTAV_EXPORT TAVDBWrapperStatus tavDbGetProductInstallDir(const char* sessionId, const char* sapCode,
                                                          const char* productVersion,
                                                          NBProcessorFamily family, char** installDir);

/* Where the launch target is now; kTAVDBNotFound when it lies in a trash. If it cannot be followed, this
 * reads the meta value "AppLaunch". */
NBTAV_EXPORT TAVDBWrapperStatus tavDbGetProductLaunchPath(const char* sessionId, const char* sapCode,
                                                          const char* productVersion,
                                                          NBProcessorFamily family, char** launchPath);

#ifdef __cplusplus
}

namespace TAVWrapper {

/* A <ProductsInfo> document of the products that have packages, with the meta values of both. A null SAP code
 * or version matches any. */
NBTAV_EXPORT TAVDBWrapperStatus getProductInfo(const char* sessionId, const char* sapCode,
                                               const char* productVersion, char** xmlOut);

}  // namespace TAVWrapper
#endif

#endif
