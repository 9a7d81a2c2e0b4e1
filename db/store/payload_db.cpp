#include "nbtav/payload_db.h"

#include <ctime>

#include "db/store/session.h"
#include "nbtav/lud_db.h"

using namespace Mirti;

namespace {

constexpr int kLastDomain = 5;

constexpr bool isDependencyType(PdbDependencyType type) {
    return type >= kPdbConflicts && type <= kPdbLoadLangPack;
}

constexpr bool isListable(PdbDependencyType type) {
    return isDependencyType(type) && type != kPdbRequires;
}

long now() {
    return std::time(nullptr);
}

MirtiStatus writeInstallState(MirtiSessionHandle* session, const char* payloadID, PdbInstallState state) {
    return queryNR(session, {"UPDATE payloads SET installState = '%d', installTime = '%ld' "
                             "WHERE PayloadID = '%q'",
                             state, now(), payloadID});
}

MirtiStatus addDependencies(MirtiSessionHandle* session, const char* payloadID, PdbDependencyType type,
                            const char* const* otherIDs) {
    for (const char* otherID : entriesOf(otherIDs)) {
        const MirtiStatus status = pdbAddPayloadDependency(session, payloadID, type, otherID);
        if (status != kMirtiSuccess) return status;
    }
    return kMirtiSuccess;
}

enum class Wanted { First, All };

// Of the payloads at the other end of a relation, in the order listed, those that are recorded themselves.
// Once the first one is found, those after it are not read when only the first is wanted.
MirtiStatus findRecorded(MirtiSessionHandle* session, decltype(pdbGetPayloadDependency) listRelated,
                         const char* payloadID, PdbDependencyType type, Wanted wanted,
                         std::vector<const char*>& recorded) {
    const char** related = nullptr;
    MirtiStatus status = listRelated(session, payloadID, type, &related);
    for (const char* otherID : entriesOf(related)) {
        PdbInstallState state = kPdbNotInstalled;
        status = pdbGetInstallState(session, otherID, &state);
        if (isFailure(status)) break;
        if (status != kMirtiSuccess) continue;
        recorded.push_back(otherID);
        if (wanted == Wanted::First) break;
    }
    return ignoringNotFound(status);
}

MirtiStatus checkConflicts(MirtiSessionHandle* session, const char* payloadID) {
    for (const auto listRelated : {pdbGetPayloadDependencyReverse, pdbGetPayloadDependency}) {
        std::vector<const char*> conflicting;
        const MirtiStatus status =
            findRecorded(session, listRelated, payloadID, kPdbConflicts, Wanted::First, conflicting);
        if (!conflicting.empty()) return kMirtiConflict;
        if (status != kMirtiSuccess) return status;
    }
    return kMirtiSuccess;
}

MirtiStatus recordUpgrades(MirtiSessionHandle* session, const char* payloadID) {
    std::vector<const char*> newer;
    MirtiStatus status =
        findRecorded(session, pdbGetPayloadDependencyReverse, payloadID, kPdbUpgrades, Wanted::First, newer);
    if (status == kMirtiSuccess && !newer.empty()) {
        status = pdbAddUpgradedPayloads(session, payloadID, newer.front());
    }
    if (status != kMirtiSuccess) return status;

    std::vector<const char*> older;
    status = findRecorded(session, pdbGetPayloadDependency, payloadID, kPdbUpgrades, Wanted::All, older);
    for (const char* olderID : older) {
        if (status == kMirtiSuccess) status = pdbAddUpgradedPayloads(session, olderID, payloadID);
    }
    return status;
}

}  // namespace

MirtiStatus pdbOpenSession(MirtiSessionHandle** session, int openFlags) {
    return openSession(session, kPayloadDatabase, openFlags, IfMissing::Create);
}

MirtiStatus pdbOpenSessionNoCreate(MirtiSessionHandle** session, int openFlags) {
    return openSession(session, kPayloadDatabase, openFlags, IfMissing::Fail);
}

MirtiStatus pdbSessionCommit(MirtiSessionHandle* session) {
    const MirtiStatus status = commitSession(session);
    if (status == kMirtiSuccess) mirtBackup();
    return status;
}

MirtiStatus pdbSessionRollback(MirtiSessionHandle* session) {
    return rollbackSession(session);
}

MirtiStatus pdbCloseSession(MirtiSessionHandle* session) {
    return closeSession(session, pdbSessionCommit);
}

MirtiStatus pdbGetLastModTime(int* time) {
    return getLastModTime(kPayloadDatabase, time);
}

MirtiStatus pdbBackup() {
    return backUp(kPayloadDatabase);
}

MirtiStatus pdbAddPayload(MirtiSessionHandle* session, const char* payloadID, const char* productFamily,
                          const char* productName, const char* version, const char* signature,
                          const char* const* conflicts, const char* const* upgrades) {
    MirtiStatus status = queryNR(
        session,
        {"INSERT OR REPLACE INTO payloads (payloadID, productFamily, productName, version, signature) "
         "VALUES ('%q', '%q', '%q', '%q', '%q')",
         payloadID, productFamily, productName, version, signature});
    if (status != kMirtiSuccess) return status;

    status = writeInstallState(session, payloadID, kPdbNotInstalled);
    if (status != kMirtiSuccess && status != kMirtiConstraint) return status;

    status = addDependencies(session, payloadID, kPdbConflicts, conflicts);
    return status == kMirtiSuccess ? addDependencies(session, payloadID, kPdbUpgrades, upgrades) : status;
}

MirtiStatus pdbRemovePayload(MirtiSessionHandle* session, const char* payloadID) {
    return queryNR(session,
                   {"DELETE FROM payloads WHERE payloadID = '%q' OR payloadID IN "
                    "(SELECT payloadIDOriginal FROM upgraded_payloads WHERE payloadIDUpgraded = '%q')",
                    payloadID, payloadID});
}

MirtiStatus pdbGetPayload(MirtiSessionHandle* session, const char* payloadID, PdbPayloadStruct* payload) {
    const Sql sql(
        "SELECT payloadID, productFamily, productName, version, signature, installState, installTime "
        "FROM payloads WHERE PayloadID = '%q'",
        payloadID);
    return queryRecord(session, payload, sql, [](const std::vector<Row>& rows) {
        const Row& row = rows.front();
        return PdbPayloadStruct{row[0], row[1], row[2], row[3], row[4], numberOf(row[5]), numberOf(row[6])};
    });
}

MirtiStatus pdbGetPayloads(MirtiSessionHandle* session, PdbInstallState state, const char*** payloadIDs) {
    if (state < kPdbNotInstalled || state > kPdbAnyState) return kMirtiInvalidArgument;
    if (state == kPdbAnyState) {
        return queryList(session, payloadIDs, "SELECT DISTINCT PayloadID FROM payloads ORDER BY installTime");
    }
    return queryList(
        session, payloadIDs,
        {"SELECT DISTINCT PayloadID FROM payloads WHERE installState = %d ORDER BY installTime", state});
}

MirtiStatus pdbSetInstallState(MirtiSessionHandle* session, const char* payloadID, PdbInstallState state) {
    if (state == kPdbNotInstalled) return writeInstallState(session, payloadID, state);
    if (state != kPdbInstalled) return kMirtiInvalidArgument;
    return guarded([&] {
        MirtiStatus status = checkConflicts(session, payloadID);
        if (status == kMirtiSuccess) status = recordUpgrades(session, payloadID);
        return status == kMirtiSuccess ? writeInstallState(session, payloadID, state) : status;
    });
}

MirtiStatus pdbGetInstallState(MirtiSessionHandle* session, const char* payloadID, PdbInstallState* state) {
    if (state) *state = kPdbNotInstalled;
    return queryRecord(session, state,
                       {"SELECT installState FROM payloads WHERE payloadID = '%q'", payloadID},
                       [](const std::vector<Row>& rows) { return numberOf(rows.front().front()); });
}

MirtiStatus pdbAddPayloadDependency(MirtiSessionHandle* session, const char* payloadID,
                                    PdbDependencyType type, const char* otherID) {
    if (!isDependencyType(type)) return kMirtiInvalidArgument;
    return queryNR(
        session, {"INSERT OR REPLACE INTO dependencies (payloadID, payloadIDb, type) VALUES ('%q', '%q', %d)",
                  payloadID, otherID, type});
}

MirtiStatus pdbRemovePayloadDependency(MirtiSessionHandle* session, const char* payloadID,
                                       PdbDependencyType type, const char* otherID) {
    if (!otherID) {
        return queryNR(session,
                       {"DELETE FROM dependencies WHERE payloadID = '%q' AND type = %d", payloadID, type});
    }
    return queryNR(session,
                   {"DELETE FROM dependencies WHERE payloadID = '%q' AND type = %d AND payloadIDb = '%q'",
                    payloadID, type, otherID});
}

MirtiStatus pdbGetPayloadDependency(MirtiSessionHandle* session, const char* payloadID,
                                    PdbDependencyType type, const char*** otherIDs) {
    if (!isListable(type)) return kMirtiInvalidArgument;
    return queryList(
        session, otherIDs,
        {"SELECT payloadIDb FROM dependencies WHERE payloadID = '%q' AND type = %d", payloadID, type});
}

MirtiStatus pdbGetPayloadDependencyReverse(MirtiSessionHandle* session, const char* payloadID,
                                           PdbDependencyType type, const char*** otherIDs) {
    if (!isListable(type)) return kMirtiInvalidArgument;
    return queryList(
        session, otherIDs,
        {"SELECT payloadID FROM dependencies WHERE payloadIDb = '%q' AND type = %d", payloadID, type});
}

MirtiStatus pdbGetPayloadDependencyKeysAndValues(MirtiSessionHandle* session, PdbDependencyType type,
                                                 const char*** pairs) {
    if (!isListable(type)) return kMirtiInvalidArgument;
    return queryList(session, pairs,
                     {"SELECT payloadID, payloadIDb FROM dependencies WHERE type = %d", type});
}

MirtiStatus pdbAddUpgradedPayloads(MirtiSessionHandle* session, const char* upgradedID,
                                   const char* upgradingID) {
    return queryNR(session,
                   {"INSERT OR REPLACE INTO upgraded_payloads (payloadIDOriginal, payloadIDUpgraded) "
                    "VALUES ('%q', '%q')",
                    upgradedID, upgradingID});
}

MirtiStatus pdbRemoveUpgradePayloads(MirtiSessionHandle* session, const char* upgradingID) {
    return ignoringNotFound(
        queryNR(session, {"DELETE FROM upgraded_payloads WHERE payloadIDUpgraded = '%q'", upgradingID}));
}

MirtiStatus pdbGetUpgradedPayloadsKeysAndValues(MirtiSessionHandle* session, const char*** pairs) {
    return queryList(session, pairs, "SELECT payloadIDOriginal, payloadIDUpgraded FROM upgraded_payloads");
}

MirtiStatus pdbSetPayloadData(MirtiSessionHandle* session, const char* payloadID, int domain, const char* key,
                              const char* value) {
    if (!value) return pdbRemovePayloadData(session, payloadID, domain, key);
    return queryNR(session, {"INSERT OR REPLACE INTO payload_data (PayloadID, domain, key, value) "
                             "VALUES ('%q', %d, '%q', '%q')",
                             payloadID, domain, key, value});
}

MirtiStatus pdbRemovePayloadData(MirtiSessionHandle* session, const char* payloadID, int domain,
                                 const char* key) {
    return queryNR(session, {"DELETE FROM payload_data WHERE PayloadID = '%q' AND domain = %d AND key = '%q'",
                             payloadID, domain, key});
}

MirtiStatus pdbRemovePayloadDomainData(MirtiSessionHandle* session, const char* payloadID, int domain) {
    if (domain < 0 || domain > kLastDomain) return kMirtiInvalidArgument;
    return queryNR(session,
                   {"DELETE FROM payload_data WHERE PayloadID = '%q' AND domain = %d", payloadID, domain});
}

MirtiStatus pdbGetPayloadData(MirtiSessionHandle* session, const char* payloadID, int domain, const char* key,
                              const char** value) {
    return querySingle(
        session, value,
        {"SELECT value FROM payload_data WHERE payloadID = '%q' AND domain = %d AND key = '%q'", payloadID,
         domain, key});
}

MirtiStatus pdbGetPayloadDataKeys(MirtiSessionHandle* session, const char* payloadID, int domain,
                                  const char*** keys) {
    return queryList(
        session, keys,
        {"SELECT key FROM payload_data WHERE payloadID = '%q' AND domain = %d", payloadID, domain});
}

MirtiStatus pdbGetPayloadDataKeysAndValues(MirtiSessionHandle* session, const char* payloadID, int domain,
                                           const char*** pairs) {
    return queryList(
        session, pairs,
        {"SELECT key, value FROM payload_data WHERE payloadID = '%q' AND domain = %d", payloadID, domain});
}

MirtiStatus pdbSetUserAction(MirtiSessionHandle* session, const char* productID, const char* actor) {
    return queryNR(
        session, {"INSERT OR REPLACE INTO user_actions VALUES ('%q', '%q', '%ld')", productID, actor, now()});
}

MirtiStatus pdbRemoveUserAction(MirtiSessionHandle* session, const char* productID) {
    return queryNR(session, {"DELETE FROM user_actions WHERE product_id = '%q'", productID});
}

MirtiStatus pdbGetUserAction(MirtiSessionHandle* session, const char*** triples) {
    return queryList(session, triples, "SELECT * FROM user_actions");
}

MirtiStatus pdbGetUserActionForProductID(MirtiSessionHandle* session, const char* productID,
                                         const char*** triples) {
    return queryList(session, triples, {"SELECT * FROM user_actions WHERE product_id = '%q'", productID});
}
