#include "db/product/schema.h"

namespace TAVWrapper::schema {
namespace {

struct Migration {
    Table table;
    const char* copiedColumns;
    bool hasReferencingFamily = false;
};

constexpr std::array kVersion1Indexes = {
    "PackageInstallationInfo_index_all",
    "PackageInstallationMetaInfo_index_all",
    "ProductInstallationInfo_index_all",
    "ProductInstallationMetaInfo_index_all",
};

constexpr std::array kVersion1Migrations = {
    Migration{kProducts, "SAPCode, ProductVersion, Status"},
    Migration{kProductMeta, "SAPCode, ProductVersion, Key, Value"},
    Migration{kPackages, "SAPCode, ProductVersion, PackageName, PackageVersion"},
    Migration{kPackageMeta, "SAPCode, ProductVersion, PackageName, PackageVersion, Key, Value"},
    Migration{kProductReferences,
              "SAPCode, ProductVersion, ReferencingSAPCode, ReferencingProductVersion, Type", true},
    Migration{kPackageReferences, "PackageName, PackageVersion, SAPCode, ProductVersion, Type"},
    Migration{kUserActions, "SAPCode, ProductVersion, Action, TimeOfAction"},
};

// Version 2 adds the processor family to every primary key, which takes rebuilding each table.
std::vector<std::string> upgradeFromVersion1() {
    std::vector<std::string> statements;
    for (const std::string index : kVersion1Indexes) {
        statements.push_back("DROP INDEX " + index + " ");
    }
    for (const auto& [table, columns, hasReferencingFamily] : kVersion1Migrations) {
        const std::string name = table.name;
        const std::string rebuilt = name + "_new";
        statements.push_back(Table{rebuilt.c_str(), table.definition}.createStatement());
        statements.push_back("INSERT INTO " + rebuilt + " ( " + columns + " ) SELECT " + columns + " FROM " +
                             name);
        statements.push_back("UPDATE " + rebuilt + R"( SET ProcessorFamily = "64Bit")");
        if (hasReferencingFamily) {
            statements.push_back("UPDATE " + rebuilt + R"( SET ReferencingProcessorFamily = "64Bit")");
        }
        statements.push_back("DROP TABLE " + name);
        statements.push_back("ALTER TABLE " + rebuilt + " RENAME TO " + name);
    }
    return statements;
}

constexpr std::array kUpgrades = {upgradeFromVersion1};
static_assert(kUpgrades.size() == kVersion - kFirstVersion);

}  // namespace

std::vector<std::string> upgradeStatements(int version) {
    if (version < kFirstVersion || version >= kVersion) return {};
    return kUpgrades[version - kFirstVersion]();
}

}  // namespace TAVWrapper::schema
