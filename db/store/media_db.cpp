#include "nbtav/media_db.h"

#include <algorithm>
#include <iterator>

#include "db/store/session.h"
#include "platform/file_tree.h"
#include "platform/io.h"
#include "platform/path_walk.h"
#include "util/text/base64.h"

using namespace Mirti;

namespace {

constexpr const char* kDefaultPXVersion = "5";

}  // namespace

MirtiStatus mdbOpenSession(MirtiSessionHandle** session, int openFlags) {
    return openSession(session, kMediaDatabase, openFlags, IfMissing::Create);
}

MirtiStatus mdbOpenSessionNoCreate(MirtiSessionHandle** session, int openFlags) {
    return openSession(session, kMediaDatabase, openFlags, IfMissing::Fail);
}

MirtiStatus mdbOpenSessionWithPath(MirtiSessionHandle** session, const char* folder, bool loadSchema) {
    if (session) *session = nullptr;
    if (!session || !folder) return kMirtiInvalidArgument;
    return guarded([&]() -> MirtiStatus {
        if (const MirtiStatus found = mirtiStatusOf(platform::isFolder(folder), kMirtiFailure);
            found != kMirtiSuccess) {
            return found;
        }

        auto opened = std::make_unique<MirtiSessionHandle>();
        MirtiStatus status =
            opened->store.dbOpen(folder, kMediaDatabase.fileName, kMirtiOpenReadWrite, Owner::Anyone);
        if (status == kMirtiSuccess && loadSchema) status = opened->store.upgrade(kMediaDatabase.schema);
        if (status == kMirtiSuccess) *session = opened.release();
        return status;
    });
}

MirtiStatus mdbSessionCommit(MirtiSessionHandle* session) {
    return commitSession(session);
}

MirtiStatus mdbSessionRollback(MirtiSessionHandle* session) {
    return rollbackSession(session);
}

MirtiStatus mdbCloseSession(MirtiSessionHandle* session) {
    return closeSession(session);
}

MirtiStatus mdbGetProductIDList(MirtiSessionHandle* session, const char*** productIDs) {
    return queryList(session, productIDs, "SELECT DISTINCT ProductID FROM Suites");
}

MirtiStatus mdbGetProduct(MirtiSessionHandle* session, const char* productID, MdbProductStruct* product) {
    const Sql sql(
        "SELECT ProductID, group_name, group_family, display_name FROM Suites WHERE ProductID = '%q'",
        productID);
    return queryRecord(session, product, sql, [](const std::vector<Row>& rows) {
        const Row& row = rows.front();
        return MdbProductStruct{row[0], row[1], row[2], row[3]};
    });
}

MirtiStatus mdbGetProductPayloads(MirtiSessionHandle* session, const char* productID,
                                  const char*** payloadIDs) {
    return queryList(session, payloadIDs,
                     {"SELECT PayloadID FROM SuitePayloads WHERE ProductID = '%q'", productID});
}

MirtiStatus mdbGetBrandingData(MirtiSessionHandle* session, const char* productID, const char* resourceType,
                               const char** data) {
    return querySingle(session, data,
                       {"SELECT resource_data FROM Branding WHERE ProductID = '%q' AND resource_type = '%q'",
                        productID, resourceType});
}

MirtiStatus mdbGetPXVersion(MirtiSessionHandle* session, const char** version, const char* productID) {
    if (!version) return kMirtiInvalidArgument;
    if (!productID) {
        const char** products = nullptr;
        if (const MirtiStatus status = mdbGetProductIDList(session, &products); status != kMirtiSuccess) {
            return status;
        }
        productID = products[0];
    }
    const char* stored = nullptr;
    const MirtiStatus status = mdbGetPayloadData(session, productID, kMainDomain, "PXVersion", &stored);
    if (isFailure(status)) return status;
    *version = stored && *stored ? stored : kDefaultPXVersion;
    return kMirtiSuccess;
}

MirtiStatus mdbGetPayloads(MirtiSessionHandle* session, const char*** payloadIDs) {
    return queryList(session, payloadIDs, "SELECT DISTINCT PayloadID FROM Payloads");
}

MirtiStatus mdbGetPayload(MirtiSessionHandle* session, const char* payloadID, MdbPayloadStruct* payload) {
    const Sql sql(
        "SELECT PayloadID, payload_name, payload_family, payload_version, payload_type "
        "FROM Payloads WHERE PayloadID = '%q'",
        payloadID);
    return queryRecord(session, payload, sql, [](const std::vector<Row>& rows) {
        const Row& row = rows.front();
        return MdbPayloadStruct{row[0], row[1], row[2], row[3], row[4]};
    });
}

MirtiStatus mdbGetPayloadProducts(MirtiSessionHandle* session, const char* payloadID,
                                  const char*** productIDs) {
    return queryList(session, productIDs,
                     {"SELECT ProductID FROM SuitePayloads WHERE PayloadID = '%q'", payloadID});
}

MirtiStatus mdbGetPayloadData(MirtiSessionHandle* session, const char* payloadID, int domain, const char* key,
                              const char** value) {
    return querySingle(session, value,
                       {"SELECT value FROM PayloadData WHERE PayloadID = '%q' AND domain = %d AND key = '%q'",
                        payloadID, domain, key});
}

MirtiStatus mdbGetPayloadIDList(MirtiSessionHandle* session, int domain, const char* key, const char* value,
                                const char*** payloadIDs) {
    return queryList(session, payloadIDs,
                     {"SELECT PayloadID FROM PayloadData WHERE domain = %d AND key = '%q' AND value = '%q'",
                      domain, key, value});
}

MirtiStatus mdbGetPayloadsForInventory(MirtiSessionHandle* session, const char* channelID,
                                       const char*** payloadIDs) {
    return queryList(session, payloadIDs,
                     {"SELECT d.PayloadID FROM PayloadData d, Payloads p WHERE d.PayloadID = p.PayloadID "
                      "AND d.key = 'ChannelID' AND d.value = '%q' AND p.payload_type <> 'patch'",
                      channelID});
}

MirtiStatus mdbGetDependencyData(MirtiSessionHandle* session, const char* payloadID, const char*** pairs) {
    return queryList(session, pairs,
                     {"SELECT PayloadIDb, type FROM DependencyData WHERE PayloadID = '%q'", payloadID});
}

MirtiStatus mdbGetDependencyDataEx(MirtiSessionHandle* session, const char* payloadID,
                                   MdbDependencyStruct** dependencies) {
    const Sql sql(
        "SELECT PayloadID, PayloadIDb, product_family, product_name, type, version "
        "FROM DependencyData WHERE PayloadID = '%q'",
        payloadID);
    return queryRecord(session, dependencies, sql, [&](const std::vector<Row>& rows) {
        auto* records = session->store.pool().allocate<MdbDependencyStruct>(rows.size() + 1);
        std::ranges::transform(rows, records, [](const Row& row) {
            return MdbDependencyStruct{row[0], row[1], row[2], row[3], row[4], row[5]};
        });
        return records;
    });
}

MirtiStatus mdbGetDependencyPayloadListOfType(MirtiSessionHandle* session, const char* payloadID,
                                              const char* type, const char*** otherIDs) {
    return queryList(session, otherIDs,
                     {"SELECT DISTINCT PayloadIDb FROM DependencyData WHERE type = '%q' AND PayloadID = '%q'",
                      type, payloadID});
}

MirtiStatus mdbGetEulaLanguageList(MirtiSessionHandle* session, const char* productID,
                                   const char*** languages) {
    const auto listFrom = [&](const char* table) {
        return queryList(session, languages,
                         {"SELECT DISTINCT langCode FROM %s WHERE productID = '%q'", table, productID});
    };
    return listFrom("EULA_Ref") == kMirtiSuccess ? kMirtiSuccess : listFrom("EULA_Files");
}

MirtiStatus mdbGetEulaDataRaw(MirtiSessionHandle* session, const char* productID, const char* language,
                              const char** text) {
    if (!text) return kMirtiInvalidArgument;
    const char* hash = nullptr;
    const MirtiStatus status = querySingle(
        session, &hash,
        {"SELECT eula_hash FROM EULA_Ref WHERE langCode = '%q' AND productID = '%q'", language, productID});
    if (status != kMirtiSuccess) return status;
    return querySingle(session, text,
                       {"SELECT Content FROM EULA_Content WHERE eula_hash = '%q'", hash ? hash : ""});
}

MirtiStatus mdbGetEulaData(MirtiSessionHandle* session, const char* productID, const char* language,
                           const char** text) {
    if (mdbGetEulaDataRaw(session, productID, language, text) != kMirtiSuccess) {
        return querySingle(
            session, text,
            {"SELECT eula FROM EULA_Files WHERE langCode = '%q' AND productID = '%q'", language, productID});
    }
    return guarded([&] {
        const std::string plain = textOf(*text);
        std::string encoded;
        Base64Encode(plain.begin(), plain.end(), std::back_inserter(encoded));
        *text = session->store.pool().copyString(encoded);
        return kMirtiSuccess;
    });
}

MirtiStatus GetSetupManifest(MirtiSessionHandle* session, const char* mediaRoot, char** manifest) {
    if (!session || !mediaRoot || !manifest) return kMirtiInvalidArgument;
    return guarded([&]() -> MirtiStatus {
        if (const MirtiStatus found = mirtiStatusOf(platform::isFolder(mediaRoot), kMirtiNotFound);
            found != kMirtiSuccess) {
            return found;
        }
        // The medium's owner may have made any of its folders a link.
        const auto file = platform::openItself(platform::joinPath(mediaRoot, "payloads/setup.xml"));
        const auto content =
            file && S_ISREG(file->status.st_mode) ? platform::readToEnd(file->fd.get()) : std::nullopt;
        if (!content) return kMirtiNotFound;
        *manifest = session->store.pool().copyString(*content);
        return kMirtiSuccess;
    });
}
