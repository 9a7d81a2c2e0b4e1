#include "db/product/columns.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <span>

namespace TAVWrapper {
namespace {

// Each is indexed by its enumeration.
constexpr std::array kFamilies = {"32Bit", "64Bit"};
constexpr std::array kStatuses = {"0", "1", "2", "3"};
constexpr std::array kProductKeys = {
    "AppLaunch",   "InstallLang",          "LatestInstalledVersion",  "BaseVersion",
    "Platform",    "ConflictingProcesses", "ConflictingProcessesXML", "Name",
    "BuildVersion"};
constexpr std::array kPackageKeys = {
    "Type",           "SequenceNumber", "UninstallTAVX",   "UninstallTAVXHash", "RepairTAVX",
    "RepairTAVXHash", "InstallSize",    "ProcessorFamily", "TargetFolderList"};

const char* textAt(std::span<const char* const> texts, unsigned index) {
    return index < texts.size() ? texts[index] : "";
}

}  // namespace

const char* toProcessorFamilyString(NBProcessorFamily family) {
    return textAt(kFamilies, family);
}

const char* toInstallStatusString(NBInstallStatus status) {
    return textAt(kStatuses, status);
}

const char* getStringFromProductMetaInfoKey(ProductMetaInfoKey key) {
    return textAt(kProductKeys, key);
}

const char* getStringFromPackageMetaInfoKey(PackageMetaInfoKey key) {
    return textAt(kPackageKeys, key);
}

NBProcessorFamily toProcessorFamilyEnum(std::string_view text) {
    static_assert(kFamilies.size() == kNBFamilyInvalid);
    return static_cast<NBProcessorFamily>(std::find(kFamilies.begin(), kFamilies.end(), text) -
                                          kFamilies.begin());
}

NBInstallStatus getInstallStatusFromString(const std::string& text) {
    const auto status = static_cast<NBInstallStatus>(std::atoi(text.c_str()));
    return !text.empty() && isValidInstallStatus(status) ? status : kNBStatusUnknown;
}

ColumnMap insertIntoQueryMap(const RowId& row, ColumnMap map) {
    const auto enter = [&](const std::string& column, const char* value) {
        if (value) map.try_emplace(column, escapeSpecialCharacters(value));
    };
    const auto enterProduct = [&](const std::string& prefix, const ProductId& product) {
        enter(prefix + "SAPCode", product.sapCode);
        enter(prefix + "ProductVersion", product.version);
        if (isValidProcessorFamily(product.family)) {
            enter(prefix + "ProcessorFamily", toProcessorFamilyString(product.family));
        }
    };
    enterProduct("", row.product);
    enter("PackageName", row.package.name);
    enter("PackageVersion", row.package.version);
    enter("Key", row.key);
    enterProduct("Referencing", row.referencing);
    return map;
}

}  // namespace TAVWrapper
