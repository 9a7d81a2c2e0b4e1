#pragma once

#include <array>
#include <string>
#include <vector>

// The file format of nbtav.db. SQLite keeps each CREATE statement in the file, so even the blanks belong to
// it.
namespace TAVWrapper::schema {

inline constexpr int kVersion = 2;
inline constexpr int kCompatibilityVersion = 1;

// A file without version rows has the tables of version 1.
inline constexpr int kUnversioned = 0;
inline constexpr int kFirstVersion = 1;

struct Table {
    const char* name;
    const char* definition;

    std::string createStatement() const { return std::string("CREATE TABLE ") + name + " " + definition; }
};

inline constexpr Table kProducts{
    "product_installation_info",
    "( SAPCode varchar(36), ProductVersion varchar(36), ProcessorFamily varchar(36), Status INT, "
    "constraint pk PRIMARY KEY (SAPCode, ProductVersion, ProcessorFamily) )"};

inline constexpr Table kPackages{
    "package_installation_info",
    "( SAPCode varchar(36), ProductVersion varchar(36), ProcessorFamily varchar(36), "
    "PackageName varchar(36), PackageVersion varchar(36), "
    "constraint pk PRIMARY KEY (SAPCode, ProductVersion, ProcessorFamily, PackageName, PackageVersion) )"};

inline constexpr Table kProductMeta{
    "product_installation_meta_info",
    "( SAPCode varchar(36), ProductVersion varchar(36), ProcessorFamily varchar(36), Key TEXT, Value TEXT, "
    "constraint pk PRIMARY KEY (SAPCode, ProductVersion, ProcessorFamily, Key) )"};

inline constexpr Table kPackageMeta{
    "package_installation_meta_info",
    "( SAPCode varchar(36), ProductVersion varchar(36), ProcessorFamily varchar(36), "
    "PackageName  varchar(36), PackageVersion varchar(36), Key TEXT, Value TEXT, "
    "constraint pk PRIMARY KEY (SAPCode, ProductVersion, ProcessorFamily, PackageName, PackageVersion, "
    "Key) )"};

// The product in the Referencing columns depends on the one in the first three.
inline constexpr Table kProductReferences{
    "product_reference_info",
    "( SAPCode varchar(36), ProductVersion varchar(36), ProcessorFamily varchar(36), "
    "ReferencingSAPCode varchar(36), ReferencingProductVersion varchar(36), "
    "ReferencingProcessorFamily varchar(36), Type varchar, "
    "constraint pk PRIMARY KEY (SAPCode, ProductVersion, ProcessorFamily, "
    "ReferencingSAPCode, ReferencingProductVersion, ReferencingProcessorFamily) )"};

inline constexpr Table kPackageReferences{
    "Package_reference_info",
    "( PackageName varchar(36), PackageVersion varchar(36), "
    "SAPCode varchar(36), ProductVersion varchar(36), ProcessorFamily varchar(36), Type TEXT,  "
    "constraint pk PRIMARY KEY (PackageName, PackageVersion, SAPCode, ProductVersion, ProcessorFamily) )"};

// Created and upgraded, but neither read nor written.
inline constexpr Table kUserActions{
    "user_action_info",
    "( SAPCode varchar(36), ProductVersion varchar(36) , ProcessorFamily varchar(36), "
    "Action TEXT, TimeOfAction TEXT, "
    "constraint pk PRIMARY KEY (SAPCode, ProductVersion, ProcessorFamily, Action, TimeOfAction) )"};

inline constexpr Table kVersions{"tav_meta", "( Key TEXT, Value TEXT, constraint pk PRIMARY KEY ( Key) )"};

// In the order of their creation; `kVersions` follows them.
inline constexpr std::array kDataTables = {kProducts,          kPackages,          kProductMeta, kPackageMeta,
                                           kProductReferences, kPackageReferences, kUserActions};

// The statements that turn `version` into the next one. None unless it lies from `kFirstVersion` to just
// below `kVersion`.
std::vector<std::string> upgradeStatements(int version);

}  // namespace TAVWrapper::schema
