#pragma once

#include <string>
#include <string_view>

#include "db/product/sql_text.h"
#include "nbtav/product_db.h"

// How the values of the interface are stored, and how rows are named.
namespace TAVWrapper {

constexpr bool isValidInstallStatus(NBInstallStatus status) {
    return status <= kNBStatusUnknown;
}

constexpr bool isValidProcessorFamily(NBProcessorFamily family) {
    return family < kNBFamilyInvalid;
}

// These give the empty text for a value out of range.
const char* toProcessorFamilyString(NBProcessorFamily family);
const char* toInstallStatusString(NBInstallStatus status);
const char* getStringFromProductMetaInfoKey(ProductMetaInfoKey key);
const char* getStringFromPackageMetaInfoKey(PackageMetaInfoKey key);

NBProcessorFamily toProcessorFamilyEnum(std::string_view text);

// The leading number, 0 if there is none; kNBStatusUnknown for an empty text or a number out of range.
NBInstallStatus getInstallStatusFromString(const std::string& text);

// The texts of the three types below are borrowed, and null where they are not given.

struct ProductId {
    const char* sapCode = nullptr;
    const char* version = nullptr;
    NBProcessorFamily family = kNBFamilyInvalid;

    bool isComplete() const { return sapCode && version && isValidProcessorFamily(family); }
    ProductId withVersion(const std::string& other) const { return {sapCode, other.c_str(), family}; }
};

struct PackageId {
    const char* name = nullptr;
    const char* version = nullptr;

    bool isComplete() const { return name && version; }
};

struct RowId {
    ProductId product{};
    PackageId package{};
    const char* key = nullptr;
    ProductId referencing{};
};

// Adds each part of `row` that is given to `map`, escaped, unless its column is there already. What is not
// given places no condition on a query.
ColumnMap insertIntoQueryMap(const RowId& row, ColumnMap map = {});

}  // namespace TAVWrapper
