#pragma once

#include <string>

#include "nbtav/payload_db.h"
#include "util/log/host_log.h"

namespace NB {

inline constexpr HostLog kPdbLog("PDBHelper");

// One session on the older installer's payload database, committed when it ends. An operation that fails is
// logged and answers false; if the database could not be opened, they all do.
class PDBHelper {
public:
    explicit PDBHelper(int openFlags);
    PDBHelper(const PDBHelper&) = delete;
    PDBHelper& operator=(const PDBHelper&) = delete;
    ~PDBHelper();

    // As not installed, even if it was recorded before.
    bool addPayload(const std::string& code, const std::string& productFamily, const std::string& productName,
                    const std::string& productVersion);
    bool removePayload(const std::string& code);

    // The link by which one of our products requires a payload of the older installer.
    bool addDependency(const std::string& kovaCode, const std::string& nbCode);
    bool removeDependency(const std::string& kovaCode, const std::string& nbCode);

    // How many payloads this one requires.
    bool getDependencyCount(const std::string& code, int& count);

    // How many installed payloads need this one. After a failure there may be more than `count`.
    bool getInstalledReferenceCount(const std::string& code, int& count);

    bool setInstallState(const std::string& code, PdbInstallState state);

    // kPdbNotInstalled for a payload that is not recorded or cannot be read.
    PdbInstallState getInstallState(const std::string& code);

private:
    MirtiStatus countInstalledDependents(const std::string& code, PdbDependencyType type, int& count);

    MirtiSessionHandle* session_ = nullptr;
};

}  // namespace NB
