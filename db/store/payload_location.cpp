// Where an installed payload is now, which the user may have moved or deleted since it was recorded.

#include "db/store/path_text.h"
#include "db/store/session.h"
#include "nbtav/media_db.h"
#include "nbtav/payload_db.h"
#include "platform/folders.h"
#include "util/files/alias_data.h"

using namespace Mirti;

namespace {

constexpr const char* kInstallDirKey = "INSTALLDIR";
constexpr int kFallbackDomain = 5;

MirtiStatus readData(MirtiSessionHandle* session, const char* payloadID, int domain, const char* key,
                     std::string& text) {
    const char* value = nullptr;
    const MirtiStatus status = pdbGetPayloadData(session, payloadID, domain, key, &value);
    text = textOf(value);
    return status;
}

// Replaces `folder` by the one in which the key folder lies now. A payload without a key folder is taken to
// be where it was; kMirtiNotFound means that it is lost.
MirtiStatus followKeyFolder(MirtiSessionHandle* session, const char* payloadID, std::string& folder) {
    std::string keyFolder;
    MirtiStatus status = readData(session, payloadID, kMainDomain, "KeyFolder", keyFolder);
    if (keyFolder.empty()) return ignoringNotFound(status);

    std::string alias;
    status = readData(session, payloadID, kMainDomain, "KeyFolderAlias", alias);
    if (status != kMirtiSuccess) return status;

    std::string path = IXELUtils::ResolveAliasData(alias);
    if (path.empty() || platform::isInTrash(path)) return kMirtiNotFound;
    EliminateMatchingPathComponentsFromEnd(keyFolder, path, kInstallDirToken);
    if (keyFolder != kInstallDirToken) return kMirtiNotFound;
    folder = path;
    return kMirtiSuccess;
}

MirtiStatus locate(MirtiSessionHandle* session, const char* payloadID, PdbLocationState& state,
                   std::string& folder) {
    std::string recorded;
    MirtiStatus status = readData(session, payloadID, kMainDomain, kInstallDirKey, recorded);
    if (status != kMirtiSuccess) {
        status = readData(session, payloadID, kFallbackDomain, kInstallDirKey, recorded);
    }
    if (recorded.empty()) {
        state = kPdbLocationNone;
        return status;
    }

    folder = recorded;
    status = followKeyFolder(session, payloadID, folder);
    if (status == kMirtiNotFound) {
        state = kPdbLocationLost;
    } else {
        state = folder == recorded ? kPdbLocationAsRecorded : kPdbLocationMoved;
    }
    return status;
}

}  // namespace

MirtiStatus pdbGetSetInstalledPayloadState(MirtiSessionHandle* session, const char* payloadID,
                                           PdbLocationState* state, const char** folder, bool update) {
    if (!session || !payloadID || !state || !folder) return kMirtiInvalidArgument;
    *state = kPdbLocationUndetermined;
    *folder = nullptr;
    return guarded([&] {
        std::string found;
        const MirtiStatus status = locate(session, payloadID, *state, found);
        if (!found.empty()) *folder = session->store.pool().copyString(found);
        if (!update || *state != kPdbLocationMoved) return status;
        return pdbSetPayloadData(session, payloadID, kMainDomain, kInstallDirKey, *folder);
    });
}

MirtiStatus pdbGetInstalledPayloadState(MirtiSessionHandle* session, const char* payloadID,
                                        PdbLocationState* state, const char** folder) {
    if (!state || !folder) return kMirtiInvalidArgument;
    *state = kPdbLocationNone;
    *folder = nullptr;

    PdbInstallState recorded = kPdbNotInstalled;
    const MirtiStatus status = pdbGetInstallState(session, payloadID, &recorded);
    if (recorded != kPdbInstalled) return status;
    return pdbGetSetInstalledPayloadState(session, payloadID, state, folder, /*update=*/false);
}

MirtiStatus pdbCanApplyUpdateForInventory(MirtiSessionHandle* session, const char* channelID,
                                          bool* canApply) {
    if (!session || !channelID || !canApply) return kMirtiInvalidArgument;
    *canApply = false;

    const OwnSession media(mdbOpenSessionNoCreate, kMirtiOpenReadWrite);
    if (media.status() != kMirtiSuccess) return media.status();

    const char** payloadIDs = nullptr;
    MirtiStatus status = mdbGetPayloadsForInventory(media.get(), channelID, &payloadIDs);
    for (const char* payloadID : entriesOf(payloadIDs)) {
        PdbLocationState state = kPdbLocationNone;
        const char* folder = nullptr;
        status = pdbGetInstalledPayloadState(session, payloadID, &state, &folder);
        if (state == kPdbLocationLost) {
            *canApply = false;
            return kMirtiSuccess;
        }
        if (status == kMirtiSuccess && state != kPdbLocationNone) *canApply = true;
    }
    return status;
}

bool pdbGetAliasDataForFile(const std::string& path, std::string& aliasData) {
    const MirtiStatus status = guarded([&] {
        std::string created = IXELUtils::CreateAliasData(path);
        if (created.empty()) return kMirtiNotFound;
        aliasData = std::move(created);
        return kMirtiSuccess;
    });
    return status == kMirtiSuccess;
}
