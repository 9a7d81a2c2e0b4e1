// Other programs read these files too, so names, columns and messages must stay as they are. The references
// are declarations only: foreign keys are never enforced, and the triggers do their work.

#include "nbtav/store_db.h"

// clang-format off

// Macros, because the exported lists must be arrays of literals that need no initialization at load time.

#define META_TABLE "lud_meta (key TEXT NOT NULL, value TEXT NOT NULL, PRIMARY KEY (key));"

#define FIRST_VERSION_ROWS \
    "INSERT INTO lud_meta (key, value) VALUES ('schema_version', 1);", \
    "INSERT INTO lud_meta (key, value) VALUES ('schema_compatibility_version', 1);"

// One step of a trigger: the new row's `column` must name a row of `parent`.
#define REQUIRE_PARENT(trigger, column, parent) \
    "SELECT RAISE(ABORT, '" trigger ": " column " is invalid.') " \
    "WHERE NOT EXISTS (SELECT 1 FROM " parent " WHERE " column " = NEW." column "); "

// The two triggers that keep a table free of rows without a parent.
#define PARENT_TRIGGERS(table, column, parent) \
    "CREATE TRIGGER cti_" table " BEFORE INSERT ON " table " FOR EACH ROW BEGIN " \
        REQUIRE_PARENT("cti_" table, column, parent) "END;", \
    "CREATE TRIGGER ctu_" table " BEFORE UPDATE ON " table " FOR EACH ROW BEGIN " \
        REQUIRE_PARENT("ctu_" table, column, parent) "END;"

// --- What the mirt, LUD and cache databases share.

#define COLLECTION_TABLES \
    "CREATE TABLE kova_collection (collectionID TEXT NOT NULL, " \
        "collectionPayloadID TEXT NOT NULL REFERENCES kova_payload (payloadID) ON DELETE RESTRICT, " \
        "tsInstalled INT, tsModified INT, PRIMARY KEY (collectionID));", \
    "CREATE TABLE kova_collection_payload (" \
        "collectionID TEXT NOT NULL REFERENCES kova_collection (collectionID) ON DELETE CASCADE, " \
        "payloadID TEXT NOT NULL REFERENCES kova_payload (payloadID) ON DELETE RESTRICT, " \
        "installState INT NOT NULL DEFAULT 0, tsInstalled INTEGER, PRIMARY KEY (collectionID, payloadID));", \
    "CREATE TABLE kova_payload_constraint (" \
        "payloadID TEXT NOT NULL REFERENCES kova_payload (payloadID) ON DELETE CASCADE, " \
        "payloadIDb TEXT NOT NULL, constraintType INTEGER NOT NULL, " \
        "PRIMARY KEY (payloadID, payloadIDb, constraintType));", \
    "CREATE TABLE collection_data (collectionID TEXT NOT NULL REFERENCES kova_collection (collectionID), " \
        "domain TEXT NOT NULL, key TEXT NOT NULL, value TEXT, PRIMARY KEY (collectionID, domain, key));", \
    "CREATE TABLE payload_data (payloadID TEXT NOT NULL REFERENCES kova_payload (payloadID), " \
        "domain TEXT NOT NULL, key TEXT NOT NULL, value TEXT, PRIMARY KEY (payloadID, domain, key));"

#define DOMAIN_DATA_TABLE \
    "CREATE TABLE domain_data (domain TEXT NOT NULL, subDomain TEXT NOT NULL, key TEXT NOT NULL, " \
        "value TEXT, PRIMARY KEY (domain, subDomain, key));"

#define MEMBERSHIP_TRIGGER(name, event) \
    "CREATE TRIGGER " name " BEFORE " event " ON kova_collection_payload FOR EACH ROW BEGIN " \
        REQUIRE_PARENT(name, "collectionID", "kova_collection") \
        REQUIRE_PARENT(name, "payloadID", "kova_payload") "END;"

// The arguments are what else goes with a deleted payload, and with a deleted collection.
#define COLLECTION_TRIGGERS(withPayload, withCollection) \
    "CREATE TRIGGER ctd_kova_payload BEFORE DELETE ON kova_payload FOR EACH ROW BEGIN " \
        "DELETE FROM kova_collection_payload WHERE payloadID = OLD.payloadID; " \
        "DELETE FROM kova_payload_constraint WHERE payloadID = OLD.payloadID; " \
        "DELETE FROM payload_data WHERE payloadID = OLD.payloadID; " \
        withPayload "END;", \
    PARENT_TRIGGERS("collection_data", "collectionID", "kova_collection"), \
    PARENT_TRIGGERS("payload_data", "payloadID", "kova_payload"), \
    "CREATE TRIGGER ctd_kova_collection BEFORE DELETE ON kova_collection FOR EACH ROW BEGIN " \
        "DELETE FROM kova_collection_payload WHERE collectionID = OLD.collectionID; " \
        withCollection \
        "DELETE FROM collection_data WHERE collectionID = OLD.collectionID; END;", \
    MEMBERSHIP_TRIGGER("cti_kova_collection_payload", "INSERT"), \
    MEMBERSHIP_TRIGGER("ctu_kova_collection_payload", "UPDATE"), \
    "CREATE TRIGGER ctd_kova_collection_payload BEFORE DELETE ON kova_collection_payload " \
        "FOR EACH ROW WHEN OLD.installState != 0 BEGIN SELECT RAISE(ABORT, " \
        "'ctd_kova_collection_payload: Payload must be marked as uninstalled before removing'); END;", \
    PARENT_TRIGGERS("kova_payload_constraint", "payloadID", "kova_payload")

// --- The mirt database.

const char* const gMirtSchema_v1[] = {
    "CREATE TABLE " META_TABLE,
    "CREATE TABLE kova_payload (payloadID TEXT NOT NULL, productFamily TEXT NOT NULL, "
        "productName TEXT NOT NULL, version TEXT NOT NULL, signature TEXT NOT NULL, "
        "PRIMARY KEY (payloadID));",
    COLLECTION_TABLES,
    "CREATE TABLE upgraded_payloads (payloadIDOriginal TEXT NOT NULL REFERENCES kova_payload (payloadID), "
        "payloadIDUpgraded TEXT NOT NULL REFERENCES kova_payload (payloadID), "
        "PRIMARY KEY (payloadIDOriginal));",
    COLLECTION_TRIGGERS("DELETE FROM upgraded_payloads WHERE payloadIDOriginal = OLD.payloadID; "
                        "DELETE FROM upgraded_payloads WHERE payloadIDUpgraded = OLD.payloadID; ", ""),
    FIRST_VERSION_ROWS,
    nullptr,
};

#define UPGRADE_CHAINS \
    "FROM upgraded_payloads AS first_upgraded INNER JOIN upgraded_payloads AS second_upgraded " \
    "ON first_upgraded.payloadIDUpgraded = second_upgraded.payloadIDOriginal"

#define SHORTEN_CHAINS \
    "UPDATE upgraded_payloads SET payloadIDUpgraded = (SELECT second_upgraded.payloadIDUpgraded " \
        UPGRADE_CHAINS " WHERE upgraded_payloads.payloadIDOriginal = first_upgraded.payloadIDOriginal) " \
        "WHERE payloadIDOriginal IN (SELECT first_upgraded.payloadIDOriginal " UPGRADE_CHAINS ");"

#define FOLLOW_CHAIN_TRIGGER(name, event) \
    "CREATE TRIGGER " name " AFTER " event " ON upgraded_payloads FOR EACH ROW " \
        "WHEN NEW.payloadIDUpgraded IN (SELECT payloadIDOriginal FROM upgraded_payloads) BEGIN " \
        "UPDATE upgraded_payloads SET payloadIDUpgraded = (SELECT DISTINCT payloadIDUpgraded " \
        "FROM upgraded_payloads WHERE payloadIDOriginal = NEW.payloadIDUpgraded) " \
        "WHERE payloadIDOriginal = NEW.payloadIDOriginal; END;"

// From here on an upgraded payload points straight at the end of its chain of upgrades.
const char* const gMirtSchema_v2[] = {
    "UPDATE lud_meta SET value = 2 WHERE key = 'schema_version';",
    SHORTEN_CHAINS, SHORTEN_CHAINS, SHORTEN_CHAINS, SHORTEN_CHAINS, SHORTEN_CHAINS,
    SHORTEN_CHAINS, SHORTEN_CHAINS, SHORTEN_CHAINS, SHORTEN_CHAINS, SHORTEN_CHAINS,
    FOLLOW_CHAIN_TRIGGER("insert_upgraded_payloads", "INSERT"),
    FOLLOW_CHAIN_TRIGGER("update_upgraded_payloads", "UPDATE"),
    nullptr,
};

const char* const* const gMirtSchemas[] = {gMirtSchema_v1, gMirtSchema_v2, nullptr};

// --- The LUD database and its cache. Their second version is empty, so the files stay marked as version 1.

const char* const gLudSchema_v1[] = {
    "CREATE TABLE " META_TABLE,
    "CREATE TABLE kova_payload (payloadID TEXT NOT NULL, productFamily TEXT NOT NULL, "
        "productName TEXT NOT NULL, version TEXT NOT NULL, PRIMARY KEY (payloadID));",
    COLLECTION_TABLES,
    DOMAIN_DATA_TABLE,
    COLLECTION_TRIGGERS("", "DELETE FROM kova_payload "
                            "WHERE payloadID NOT IN (SELECT payloadID FROM kova_collection_payload); "),
    FIRST_VERSION_ROWS,
    nullptr,
};
const char* const gLudSchema_v2[] = {nullptr};
const char* const* const gLudSchemas[] = {gLudSchema_v1, gLudSchema_v2, nullptr};

const char* const gVrSchema_v1[] = {
    "CREATE TABLE " META_TABLE,
    DOMAIN_DATA_TABLE,
    FIRST_VERSION_ROWS,
    nullptr,
};
const char* const gVrSchema_v2[] = {nullptr};
const char* const* const gVrSchemas[] = {gVrSchema_v1, gVrSchema_v2, nullptr};

// --- The payload database.

const char* const gpdbSchema_v1[] = {
    "CREATE TABLE " META_TABLE,
    "CREATE TABLE payloads (PayloadID TEXT NOT NULL, productFamily TEXT, productName TEXT, version TEXT, "
        "signature TEXT,\tinstallState INT NOT NULL DEFAULT 0, installTime INT, PRIMARY KEY (PayloadID));",
    "CREATE TABLE dependencies (PayloadID TEXT NOT NULL REFERENCES payloads(PayloadID) ON DELETE CASCADE, "
        "PayloadIDb TEXT NOT NULL, type INTEGER NOT NULL REFERENCES dependency_type(type), "
        "PRIMARY KEY (PayloadID, PayloadIDb));",
    "CREATE TABLE dependency_type (type INTEGER NOT NULL, description TEXT NOT NULL, PRIMARY KEY (type));",
    "CREATE TABLE payload_data (PayloadID TEXT NOT NULL REFERENCES payloads (PayloadID), "
        "domain TEXT NOT NULL, key TEXT NOT NULL, value TEXT, PRIMARY KEY (PayloadID, domain, key));",
    "CREATE TABLE upgraded_payloads (payloadIDOriginal TEXT NOT NULL, "
        "payloadIDUpgraded TEXT NOT NULL REFERENCES payloads (PayloadID), "
        "PRIMARY KEY (payloadIDOriginal, payloadIDUpgraded));",
    "CREATE TABLE user_actions (product_id TEXT NOT NULL, actor TEXT, time_action TEXT NOT NULL);",
    "CREATE TRIGGER ctd_payloads BEFORE DELETE ON payloads FOR EACH ROW BEGIN "
        "DELETE FROM dependencies WHERE PayloadID = OLD.PayloadID; "
        "DELETE FROM payload_data WHERE PayloadID = OLD.PayloadID; END;",
    PARENT_TRIGGERS("dependencies", "PayloadID", "payloads"),
    PARENT_TRIGGERS("payload_data", "PayloadID", "payloads"),
    FIRST_VERSION_ROWS,
    "INSERT INTO dependency_type (type, description) VALUES (0, 'Conflicts');",
    "INSERT INTO dependency_type (type, description) VALUES (1, 'Upgrades');",
    "INSERT INTO dependency_type (type, description) VALUES (2, 'Requires');",
    "INSERT INTO dependency_type (type, description) VALUES (3, 'Required');",
    "INSERT INTO dependency_type (type, description) VALUES (4, 'Critical');",
    "INSERT INTO dependency_type (type, description) VALUES (5, 'Recommended');",
    "INSERT INTO dependency_type (type, description) VALUES (6, 'loadPatch');",
    "INSERT INTO dependency_type (type, description) VALUES (7, 'loadLangPack');",
    nullptr,
};

const char* const* const gPdbSchemas[] = {gpdbSchema_v1, nullptr};

// --- The media database. Version 1 is what the oldest media carry; the library itself never runs it.

const char* const gmediadbSchema_v1[] = {
    "CREATE TABLE Suites (ProductID TEXT NOT NULL, group_name TEXT NOT NULL, group_family TEXT NOT NULL, "
        "display_name TEXT NOT NULL, PRIMARY KEY (ProductID));",
    "CREATE TABLE SuitePayloads (ProductID TEXT NOT NULL REFERENCES Suites (ProductID), "
        "PayloadID TEXT NOT NULL REFERENCES Payloads (PayloadID), PRIMARY KEY (ProductID, PayloadID));",
    "CREATE TABLE Payloads (PayloadID TEXT NOT NULL, payload_family TEXT NOT NULL, "
        "payload_name TEXT NOT NULL, payload_version TEXT NOT NULL, payload_type TEXT NOT NULL, "
        "PRIMARY KEY (PayloadID));",
    "CREATE TABLE Branding (ProductID TEXT NOT NULL REFERENCES Suites (ProductID), "
        "resource_type TEXT NOT NULL, resource_data TEXT NOT NULL, PRIMARY KEY (ProductID, resource_type));",
    "CREATE TABLE PayloadData (PayloadID TEXT NOT NULL REFERENCES Payloads (PayloadID), "
        "domain TEXT NOT NULL, key TEXT NOT NULL, value TEXT NOT NULL, "
        "PRIMARY KEY (PayloadID, domain, key));",
    "CREATE TABLE DependencyData (PayloadID TEXT NOT NULL REFERENCES Payloads (PayloadID), PayloadIDb TEXT, "
        "type TEXT NOT NULL, product_family TEXT, product_name TEXT, version TEXT, "
        "PRIMARY KEY (PayloadID, PayloadIDb, type, product_family, product_name, version));",
    "CREATE TABLE EULA_Files (productID TEXT NOT NULL, langCode TEXT NOT NULL, eula TEXT NOT NULL, "
        "PRIMARY KEY (productID, langCode));",
    "CREATE TRIGGER ctd_Suites BEFORE DELETE ON Suites FOR EACH ROW BEGIN "
        "DELETE FROM SuitePayloads WHERE ProductID = OLD.ProductID; END;",
    "CREATE TRIGGER ctd_Payloads BEFORE DELETE ON Payloads FOR EACH ROW BEGIN "
        "DELETE FROM DependencyData WHERE PayloadID = OLD.PayloadID; "
        "DELETE FROM PayloadData WHERE PayloadID = OLD.PayloadID; "
        "DELETE FROM Branding WHERE ProductID = OLD.PayloadID; "
        "DELETE FROM EULA_Files WHERE ProductID = OLD.PayloadID; "
        "DELETE FROM SuitePayloads WHERE PayloadID = OLD.PayloadID; END;",
    PARENT_TRIGGERS("PayloadData", "PayloadID", "Payloads"),
    PARENT_TRIGGERS("DependencyData", "PayloadID", "Payloads"),
    nullptr,
};

const char* const gmediadbSchema_v2[] = {
    "CREATE TABLE IF NOT EXISTS " META_TABLE,
    "CREATE TABLE IF NOT EXISTS EULA_Ref (productID TEXT NOT NULL, langCode TEXT NOT NULL, "
        "eula_hash TEXT NOT NULL, PRIMARY KEY (productID, langCode));",
    "CREATE TABLE IF NOT EXISTS EULA_Content (eula_hash TEXT NOT NULL, Content TEXT NOT NULL, "
        "PRIMARY KEY (eula_hash));",
    "CREATE TRIGGER IF NOT EXISTS ctd_Payloads_v2 BEFORE DELETE ON Payloads FOR EACH ROW BEGIN "
        "DELETE FROM EULA_Ref WHERE ProductID = OLD.PayloadID; END;",
    "CREATE TRIGGER IF NOT EXISTS ctd_eula_content AFTER DELETE ON EULA_Ref FOR EACH ROW BEGIN "
        "DELETE FROM EULA_Content WHERE eula_hash NOT IN (SELECT eula_hash FROM EULA_Ref); END;",
    "INSERT OR REPLACE INTO lud_meta (key, value) VALUES ('schema_version', 2);",
    "INSERT OR REPLACE INTO lud_meta (key, value) VALUES ('schema_compatibility_version', 1);",
    nullptr,
};

const char* const gmediadbSchema_v3[] = {
    "CREATE TABLE IF NOT EXISTS EULA_Version (eula_hash TEXT NOT NULL, Version TEXT NOT NULL, "
        "Reserved TEXT, PRIMARY KEY (eula_hash));",
    "CREATE TRIGGER IF NOT EXISTS ctd_eula_version AFTER DELETE ON EULA_Content FOR EACH ROW BEGIN "
        "DELETE FROM EULA_Version WHERE eula_hash NOT IN (SELECT eula_hash FROM EULA_Content); END;",
    "INSERT OR REPLACE INTO lud_meta (key, value) VALUES ('schema_version', 3);",
    "INSERT OR REPLACE INTO lud_meta (key, value) VALUES ('schema_compatibility_version', 1);",
    nullptr,
};

const char* const* const gMdbSchemas[] = {gmediadbSchema_v1, gmediadbSchema_v2, gmediadbSchema_v3, nullptr};

// clang-format on
