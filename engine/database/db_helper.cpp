#include "engine/database/db_helper.h"

#include <span>

#include "commands/determined_properties.h"
#include "commands/literal_brackets.h"
#include "db/product/columns.h"
#include "db/product/location.h"
#include "db/product/system_error.h"
#include "engine/core/disk_answers.h"
#include "engine/core/exceptions.h"
#include "engine/database/note_room.h"
#include "engine/database/target_folder_list.h"
#include "platform/io.h"
#include "platform/machine_faults.h"
#include "util/files/file_utils.h"
#include "util/log/host_log.h"
#include "util/text/string_utils.h"

namespace NB {
namespace {

namespace FileUtils = IXELUtils::FileUtils;
using ixel::Log_Level;

constexpr const char* kComponent = "NBTAVDBHelper";
constexpr HostLog kLog(kComponent);

constexpr const char* kTransaction = "NBTAVDLL-transaction";
constexpr const char* kRemovalKey = "RemovalBegunIn";

// The host is told which database failed, and how: with the system's error where there is one.
template <class... Args>
CException databaseFailure(int error, Log_Level level, TAVDBWrapperStatus result,
                           ixel::LogFormat<Args...> format, const Args&... args) {
    const std::string file = TAVWrapper::productDatabasePath().value_or("");
    if (error != 0) {
        return failure(kLog, level, NBTAV_ERROR_DATABASE, "%s (status %d) in the product database '%s': %s",
                       reasonText(format, args...), result, file, platform::errorText(error));
    }
    return failure(kLog, level, NBTAV_ERROR_DATABASE, "%s (status %d) in the product database '%s'",
                   reasonText(format, args...), result, file);
}

template <class... Args>
void require(const char* session, TAVDBWrapperStatus result, Log_Level level, ixel::LogFormat<Args...> format,
             const Args&... args) {
    if (result == kTAVDBSuccess) return;
    throw databaseFailure(TAVWrapper::lastSystemError(session), level, result, format, args...);
}

// For reads whose failure must not pass for an empty answer: only kTAVDBNotFound says that nothing is
// recorded.
void requireAnswer(const char* session, TAVDBWrapperStatus result, const char* subject,
                   const ProductKey& product) {
    if (result == kTAVDBNotFound) return;
    require(session, result, Log_Level::Fatal, "Error (%d) in reading the %s of sapCode:%s, version:%s",
            result, subject, product.sapCode, product.version);
}

[[noreturn]] void throwLocked() {
    throw databaseFailure(0, Log_Level::Fatal, kTAVDBBusy, "The database is locked by another program");
}

std::string textOf(const char* text) {
    return text ? text : "";
}

// For a value whose absence would do harm if it passed for an empty one.
void requireFound(TAVDBWrapperStatus result, bool required, const ProductKey& product, const char* key) {
    if (!required || result != kTAVDBNotFound) return;
    throw databaseFailure(0, Log_Level::Fatal, result, "No %s is recorded for sapCode:%s, version:%s", key,
                          product.sapCode, product.version);
}

// A value of the records: empty where none is recorded, and the workflow's failure where the read failed.
std::string metaValue(const char* session, TAVDBWrapperStatus result, const char* value, const char* key,
                      const ProductKey& product) {
    requireAnswer(session, result, key, product);
    return result == kTAVDBSuccess ? textOf(value) : "";
}

// Where the database hands out a list of related products.
struct ProductList {
    std::vector<ProductKey> keys() const {
        std::vector<ProductKey> found;
        for (const NBProdRefStruct* product : std::span(records, records && count ? *count : 0)) {
            found.push_back({textOf(product->sapCode), textOf(product->productVersion),
                             product->processorFamily == kNBFamily32Bit ? "osx10" : "osx10-64"});
        }
        return found;
    }

    NBProdRefStruct** records = nullptr;
    int* count = nullptr;
};

std::string expandPath(std::string path, const NBProperty& tokens) {
    FileUtils::ConvertPathToOSPath(path);
    tokens.expand(path);
    return unescapeBrackets(path);
}

}  // namespace

template <class Function, class... Args>
TAVDBWrapperStatus NBTAVDBHelper::call(Function function, const ProductKey& product, Args... args) {
    if (!session_) return kTAVDBNotFound;
    const TAVDBWrapperStatus result =
        function(session_.get(), product.sapCode.c_str(), product.version.c_str(),
                 platformToProcessorFamilyEnum(product.platform), args...);
    if (result == kTAVDBBusy) throwLocked();
    return result;
}

template <class Function, class... Args>
TAVDBWrapperStatus NBTAVDBHelper::call(Function function, const PackageKey& package, Args... args) {
    return call(function, package.product, package.name.c_str(), package.version.c_str(), args...);
}

NBTAVDBHelper::NBTAVDBHelper(DBOpenMode mode) {
    // Without a file nothing is installed. Making one to say so would race the first install: its writer
    // could find the file half made, or gone.
    const std::optional<std::string> file = TAVWrapper::productDatabasePath();
    if (mode == kDBOpenReadOnly && file && !isThere(FileUtils::PathExists(*file), kLog, *file)) return;

    char* session = nullptr;
    TAVDBWrapperStatus result = tavDbCreateSession(&session, mode);
    if (result != kTAVDBSuccess || !session) result = tavDbCreateSession(&session, kDBOpenReadWrite);
    if (result != kTAVDBSuccess || !session) {
        // A session that could not be opened keeps its reason for this thread.
        throw databaseFailure(TAVWrapper::lastOpeningError(), Log_Level::Fatal, result,
                              "Failed to open TAV database.");
    }
    session_.reset(session);

    if (mode == kDBOpenReadWrite) {
        result = tavDbBeginTransaction(session, kTransaction);
        require(session_.get(), result, Log_Level::Fatal, "Error (%d) in beginning the transaction", result);
    }
}

void NBTAVDBHelper::commit() {
    const TAVDBWrapperStatus result = tavDbEndTransaction(session_.get(), kTransaction);
    require(session_.get(), result, Log_Level::Fatal, "Error (%d) in committing the transaction", result);
    note_room::keep();
}

NBProcessorFamily NBTAVDBHelper::platformToProcessorFamilyEnum(const std::string& platform) {
    const std::string name = StringUtils::ToUpper(platform);
    return name == "WIN32" || name == "OSX10" || name == "OSX" ? kNBFamily32Bit : kNBFamily64Bit;
}

NBInstallStatus NBTAVDBHelper::getProductInstallStatus(const ProductKey& product) {
    NBInstallStatus status = kNBStatusUnknown;
    requireAnswer(session_.get(), call(tavDbGetProductInstallStatus, product, &status), "install status",
                  product);
    return status;
}

std::string NBTAVDBHelper::getProductMetaInfo(const ProductKey& product, ProductMetaInfoKey key,
                                              bool required) {
    char* value = nullptr;
    const TAVDBWrapperStatus result = call(tavDbGetProductMetaInfo, product, key, &value);
    const char* name = TAVWrapper::getStringFromProductMetaInfoKey(key);
    requireFound(result, required, product, name);
    return metaValue(session_.get(), result, value, name, product);
}

std::string NBTAVDBHelper::getProductMetaInfo(const ProductKey& product, const std::string& key,
                                              bool required) {
    char* value = nullptr;
    const TAVDBWrapperStatus result = call(tavDbGetProductMetaInfoC, product, key.c_str(), &value);
    requireFound(result, required, product, key.c_str());
    return metaValue(session_.get(), result, value, key.c_str(), product);
}

std::string NBTAVDBHelper::getProductInstallDir(const ProductKey& product) {
    char* folder = nullptr;
    requireAnswer(session_.get(), call(tavDbGetProductInstallDir, product, &folder), "install directory",
                  product);
    return folder && *folder ? folder : getProductMetaInfo(product, kRemovalKey);
}

bool NBTAVDBHelper::hasRemovalBegun(const ProductKey& product) {
    return !getProductMetaInfo(product, kRemovalKey).empty();
}

TAVDBWrapperStatus NBTAVDBHelper::writeRemovalBegun(const ProductKey& product,
                                                    const std::string& installDir) {
    TAVDBWrapperStatus result =
        call(tavDbAddProductMetaInfoC, product, kRemovalKey, installDir.c_str(), false);
    if (result == kTAVDBSuccess) result = tavDbEndTransaction(session_.get(), kTransaction);
    if (result == kTAVDBBusy) throwLocked();
    return result;
}

void NBTAVDBHelper::commitRemovalBegun(const ProductKey& product, const std::string& installDir) {
    {
        NBTAVDBHelper db(kDBOpenReadWrite);
        const TAVDBWrapperStatus result = db.writeRemovalBegun(product, installDir);
        if (result == kTAVDBSuccess) return;
        const int error = TAVWrapper::lastSystemError(db.session_.get());
        const bool isFull = platform::machineFaultOf(error) == platform::MachineFault::DiskFull;
        // The removal is what makes room on a full disk, and the room kept for its note lets it begin.
        if (!isFull || !note_room::release()) {
            require(db.session_.get(), result, Log_Level::Fatal,
                    "Error (%d) in noting that a removal has begun", result);
        }
    }
    NBTAVDBHelper db(kDBOpenReadWrite);
    const TAVDBWrapperStatus result = db.writeRemovalBegun(product, installDir);
    require(db.session_.get(), result, Log_Level::Fatal, "Error (%d) in noting that a removal has begun",
            result);
}

std::vector<PackageKey> NBTAVDBHelper::getProductPackageList(const ProductKey& product) {
    NBProdStruct* record = nullptr;
    requireAnswer(session_.get(), call(tavDbGetInstalledPackagesForProduct, product, &record), "packages",
                  product);
    if (!record) return {};

    std::vector<PackageKey> packages;
    for (const NBPackageStruct* package : std::span(record->packages, record->packageCount)) {
        packages.push_back({product, textOf(package->packageName), textOf(package->packageVersion)});
    }
    return packages;
}

std::vector<ProductKey> NBTAVDBHelper::getProductDependencyInfo(const ProductKey& product) {
    ProductList list;
    requireAnswer(session_.get(),
                  call(tavDbGetProductDependentProductList, product, &list.records, &list.count),
                  "dependencies", product);
    return list.keys();
}

std::vector<ProductKey> NBTAVDBHelper::getProductReferenceInfo(const ProductKey& product) {
    ProductList list;
    requireAnswer(session_.get(),
                  call(tavDbGetProductReferenceProductList, product, &list.records, &list.count),
                  "references", product);
    return list.keys();
}

std::string NBTAVDBHelper::getLatestInstallVersion(const ProductKey& product,
                                                   const std::string& languageFilter) {
    using Version = StringUtils::PackageVersion;
    if (!session_) return {};

    char* versions = nullptr;
    const TAVDBWrapperStatus result = tavDbGetProductInstalledVersions(
        session_.get(), product.sapCode.c_str(), platformToProcessorFamilyEnum(product.platform),
        languageFilter.c_str(), &versions);
    if (result == kTAVDBBusy) throwLocked();
    requireAnswer(session_.get(), result, "installed versions", product);

    const Version wanted = Version::parse(product.version);
    for (const std::string& candidate : StringUtils::SplitStrings(textOf(versions), ",")) {
        const std::string base =
            getProductMetaInfo({product.sapCode, candidate, product.platform}, kProductMetaBaseVersion);
        if (base.empty() || wanted < Version::parse(base) || wanted > Version::parse(candidate)) continue;

        kLog.debug("Latest installed version for sapCode=%s, version=%s is '%s'", product.sapCode,
                   product.version, candidate);
        return candidate;
    }
    return {};
}

NBInstallStatus NBTAVDBHelper::getPackageInstallStatus(const PackageKey& package, NBWorkflowType workflow) {
    NBInstallStatus status = kNBStatusUnknown;
    requireAnswer(session_.get(), call(tavDbGetPackageInstallStatus, package, &status),
                  "package install status", package.product);
    if (workflow == NBWorkflowType::Uninstall || !isInstalled(status)) return status;
    return isIntactOnDisk(package) ? status : kNBStatusNotInstalled;
}

bool NBTAVDBHelper::isIntactOnDisk(const PackageKey& package) {
    const std::string uninstallFile = getPackageMetaInfo(package, kPackageMetaUninstallTAVX);
    if (!isThere(FileUtils::PathExists(uninstallFile), kLog, uninstallFile)) {
        kLog.warn("uninstall xml '%s' does not exist, treating package '%s' as uninstalled", uninstallFile,
                  package.name);
        return false;
    }

    const std::set<std::string> targets = getPackageTargetFolders(package);
    if (targets.empty()) return true;

    NBProperty tokens;
    tokens.setIgnoreCase(true);
    NBCommonUtils::LoadDeterminedProperties(tokens);
    tokens.setProperty("InstallDir", expandPath(getProductInstallDir(package.product), tokens));

    for (const std::string& target : targets) {
        if (const std::string path = expandPath(target, tokens);
            !isThere(FileUtils::PathExists(path), kLog, path)) {
            kLog.warn("target folder '%s' does not exist, treating package '%s' as uninstalled", path,
                      package.name);
            return false;
        }
    }
    return true;
}

std::string NBTAVDBHelper::getPackageMetaInfo(const PackageKey& package, PackageMetaInfoKey key) {
    char* value = nullptr;
    const TAVDBWrapperStatus result = call(tavDbGetPackageMetaInfo, package, key, &value);
    return metaValue(session_.get(), result, value, TAVWrapper::getStringFromPackageMetaInfoKey(key),
                     package.product);
}

std::string NBTAVDBHelper::getPackageMetaInfo(const PackageKey& package, const std::string& key) {
    char* value = nullptr;
    const TAVDBWrapperStatus result = call(tavDbGetPackageMetaInfoC, package, key.c_str(), &value);
    return metaValue(session_.get(), result, value, key.c_str(), package.product);
}

std::set<std::string> NBTAVDBHelper::getPackageTargetFolders(const PackageKey& package) {
    return parseTargetFolderList(getPackageMetaInfo(package, kPackageMetaTargetFolderList));
}

void NBTAVDBHelper::setProductInstallStatus(const ProductKey& product, NBInstallStatus status) {
    require(session_.get(), call(tavDbAddProduct, product, status), Log_Level::Fatal,
            "Error in setting product install status sapCode:%s, version:%s", product.sapCode,
            product.version);
}

void NBTAVDBHelper::setProductMetaInfo(const ProductKey& product, ProductMetaInfoKey key,
                                       const std::string& value, MetaWrite write) {
    require(session_.get(),
            call(tavDbAddProductMetaInfo, product, key, value.c_str(), write == MetaWrite::Append),
            Log_Level::Fatal,
            "Error in setting product meta info for sapCode:%s, version:%s, infoKey:%d, infoKeyValue:%s",
            product.sapCode, product.version, key, value);
}

void NBTAVDBHelper::setProductMetaInfo(const ProductKey& product, const std::string& key,
                                       const std::string& value, MetaWrite write) {
    require(session_.get(),
            call(tavDbAddProductMetaInfoC, product, key.c_str(), value.c_str(), write == MetaWrite::Append),
            Log_Level::Fatal,
            "Error in setting product meta info for sapCode:%s, version:%s, infoKey:%s, infoKeyValue:%s",
            product.sapCode, product.version, key, value);
}

void NBTAVDBHelper::setProductInstallDir(const ProductKey& product, const std::string& installDir,
                                         const std::string& launchPath) {
    require(session_.get(), call(tavDbSetProductInstallDir, product, installDir.c_str(), launchPath.c_str()),
            Log_Level::Error,
            "Error in setting product install directory for sapCode:%s, version:%s, installDir:%s",
            product.sapCode, product.version, installDir);
}

void NBTAVDBHelper::setProductDependencyInfo(const ProductKey& product, const ProductKey& dependency,
                                             DependencyOperation operation) {
    const auto change =
        operation == DependencyOperation::Add ? tavDbAddDependentProduct : tavDbDeleteDependentProduct;
    require(
        session_.get(),
        call(change, product, dependency.sapCode.c_str(), dependency.version.c_str(),
             platformToProcessorFamilyEnum(dependency.platform)),
        Log_Level::Fatal,
        "Error in setting product dependency info for sapCode:%s, version:%s, depSapCode:%s, depVersion:%s",
        product.sapCode, product.version, dependency.sapCode, dependency.version);
}

void NBTAVDBHelper::setPackageInstallStatus(const PackageKey& package, bool shared) {
    require(session_.get(), call(tavDbAddPackage, package, shared), Log_Level::Fatal,
            "Error in setting package install status sapCode:%s, version:%s, package:%s, packageVersion:%s",
            package.product.sapCode, package.product.version, package.name, package.version);
}

void NBTAVDBHelper::setPackageMetaInfo(const PackageKey& package, PackageMetaInfoKey key,
                                       const std::string& value, MetaWrite write) {
    require(session_.get(),
            call(tavDbAddPackageMetaInfo, package, key, value.c_str(), write == MetaWrite::Append),
            Log_Level::Fatal,
            "Error in setting package meta info for sapCode:%s, version:%s, package:%s, packageVersion:%s, "
            "infoKey:%d, infoKeyValue:%s",
            package.product.sapCode, package.product.version, package.name, package.version, key, value);
}

void NBTAVDBHelper::setPackageMetaInfo(const PackageKey& package, const std::string& key,
                                       const std::string& value, MetaWrite write) {
    require(session_.get(),
            call(tavDbAddPackageMetaInfoC, package, key.c_str(), value.c_str(), write == MetaWrite::Append),
            Log_Level::Fatal,
            "Error in setting package meta info for sapCode:%s, version:%s, package:%s, packageVersion:%s, "
            "infoKey:%s, infoKeyValue:%s",
            package.product.sapCode, package.product.version, package.name, package.version, key, value);
}

void NBTAVDBHelper::addPackageTargetFolders(const PackageKey& package, const std::set<std::string>& folders) {
    if (folders.empty()) return;

    // The value written replaces the recorded one, so a read that fails must not pass for none.
    char* recorded = nullptr;
    const TAVDBWrapperStatus result =
        call(tavDbGetPackageMetaInfo, package, kPackageMetaTargetFolderList, &recorded);
    const std::string known = metaValue(session_.get(), result, recorded, "target folders", package.product);
    setPackageMetaInfo(package, kPackageMetaTargetFolderList, extendTargetFolderList(known, folders));
}

void NBTAVDBHelper::deletePackage(const PackageKey& package) {
    require(session_.get(), call(tavDbDeletePackage, package), Log_Level::Error,
            "Error in deleting package records for sapCode:%s, version:%s, package:%s, packageVersion:%s",
            package.product.sapCode, package.product.version, package.name, package.version);
}

void NBTAVDBHelper::deleteProduct(const ProductKey& product) {
    require(session_.get(), call(tavDbDeleteProduct, product), Log_Level::Error,
            "Error in deleting product records for sapCode:%s, version:%s", product.sapCode, product.version);
}

}  // namespace NB
