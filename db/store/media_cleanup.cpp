// Removing from the local media database what is no longer on the machine.

#include <algorithm>
#include <array>
#include <set>

#include "db/store/local_media.h"
#include "nbtav/media_db.h"
#include "nbtav/payload_db.h"

namespace Mirti {
namespace {

// The first medium's file became the local one, and need not have brought these.
constexpr std::array kCascades = {
    "CREATE TRIGGER ctd_Suites BEFORE DELETE ON Suites BEGIN "
    "DELETE FROM SuitePayloads  WHERE ProductID = OLD.ProductID; END;",

    "CREATE TRIGGER ctd_Payloads BEFORE DELETE ON Payloads BEGIN "
    "DELETE FROM DependencyData WHERE PayloadID = OLD.PayloadID; "
    "DELETE FROM PayloadData WHERE PayloadID = OLD.PayloadID; "
    "DELETE FROM Branding WHERE ProductID = OLD.PayloadID; "
    "DELETE FROM EULA_Files WHERE ProductID = OLD.PayloadID; "
    "DELETE FROM EULA_Ref WHERE ProductID = OLD.PayloadID; END;",
};

constexpr const char* kUnusedEulas =
    "SELECT eula_hash FROM EULA_Content WHERE eula_hash NOT IN (SELECT eula_hash FROM EULA_Ref)";

// Everything is decided before anything is deleted.
class Cleanup {
public:
    // `payloads` is null on a machine without a payload database. Its products then stay, but protect
    // nothing.
    Cleanup(const OwnSession& media, MirtiSessionHandle* payloads) : media_(media), payloads_(payloads) {}

    // kMirtiNotFound if the media database has no payload.
    MirtiStatus run(const char* const* products) {
        MirtiStatus status = payloads_ ? judgeEach(products, &Cleanup::judgeProduct) : kMirtiSuccess;
        const char** payloadIDs = nullptr;
        if (status == kMirtiSuccess) status = mdbGetPayloads(media_.get(), &payloadIDs);
        if (status == kMirtiSuccess) status = judgeEach(payloadIDs, &Cleanup::judgePayload);
        return status == kMirtiSuccess ? deleteStale() : status;
    }

private:
    MirtiStatus judgeEach(const char* const* ids, MirtiStatus (Cleanup::*judge)(const char*)) {
        for (const char* id : entriesOf(ids)) {
            if (const MirtiStatus status = (this->*judge)(id); isFailure(status)) return status;
        }
        return kMirtiSuccess;
    }

    MirtiStatus judgeProduct(const char* productID) {
        const MirtiStatus status = findRecord(productID);
        if (status == kMirtiSuccess) recordedProducts_.insert(productID);
        if (status == kMirtiNotFound) staleProducts_.push_back(productID);
        return status;
    }

    // A payload that belongs to no product stays.
    MirtiStatus judgePayload(const char* payloadID) {
        MirtiStatus status = findRecord(payloadID);
        if (status != kMirtiNotFound) return status;

        const char** products = nullptr;
        status = mdbGetPayloadProducts(media_.get(), payloadID, &products);
        const auto isRecorded = [&](const char* productID) { return recordedProducts_.contains(productID); };
        if (status == kMirtiSuccess && std::ranges::none_of(entriesOf(products), isRecorded)) {
            stalePayloads_.push_back(payloadID);
        }
        return status;
    }

    MirtiStatus findRecord(const char* id) const {
        PdbInstallState state = kPdbNotInstalled;
        return payloads_ ? pdbGetInstallState(payloads_, id, &state) : kMirtiNotFound;
    }

    MirtiStatus deleteStale() const {
        // These fail where the file has triggers of the same names.
        for (const char* trigger : kCascades) {
            media_->queryNR(trigger);
        }

        std::vector<Sql> deletions;
        for (const char* payloadID : stalePayloads_) {
            deletions.emplace_back("DELETE FROM Payloads WHERE PayloadID = '%q'", payloadID);
        }
        for (const char* productID : staleProducts_) {
            deletions.emplace_back("DELETE FROM Suites WHERE ProductID = '%q'", productID);
        }
        for (const char* table : {"EULA_Version", "EULA_Content"}) {
            deletions.emplace_back("DELETE FROM %s WHERE eula_hash IN (%s)", table, kUnusedEulas);
        }
        for (const Sql& deletion : deletions) {
            if (const MirtiStatus status = media_->queryNR(deletion); status != kMirtiSuccess) return status;
        }
        return kMirtiSuccess;
    }

    const OwnSession& media_;
    MirtiSessionHandle* payloads_;
    std::set<std::string_view> recordedProducts_;
    std::vector<const char*> staleProducts_;
    std::vector<const char*> stalePayloads_;
};

// Once the deletions are committed the cleanup has done its work: compacting the file is a saving that may
// fail, and the close decides the result.
MirtiStatus cleanUp(OwnSession& media) {
    MirtiStatus status = checkHasTables(media);
    const char** products = nullptr;
    if (status == kMirtiSuccess) status = mdbGetProductIDList(media.get(), &products);
    if (status != kMirtiSuccess) return ignoringNotFound(status);

    OwnSession payloads(pdbOpenSessionNoCreate, kMirtiOpenReadWrite);
    if (isFailure(payloads.status())) return payloads.status();

    status = ignoringNotFound(Cleanup(media, payloads.get()).run(products));
    if (status == kMirtiSuccess) status = media->commit();
    if (status == kMirtiSuccess) media->queryNR("VACUUM");
    pdbCloseSession(payloads.release());
    return status == kMirtiSuccess ? mdbCloseSession(media.release()) : status;
}

}  // namespace
}  // namespace Mirti

MirtiStatus mdbPerformCleanup() {
    return Mirti::guarded([] {
        Mirti::OwnSession media(mdbOpenSessionNoCreate, kMirtiOpenReadWrite);
        return media.status() == kMirtiSuccess ? Mirti::cleanUp(media) : media.status();
    });
}
