#include "engine/coexistence/pdb_helper.h"

#include "db/store/data_store.h"

namespace NB {

using Mirti::entriesOf;
using Mirti::isFailure;

PDBHelper::PDBHelper(int openFlags) {
    if (const MirtiStatus status = pdbOpenSession(&session_, openFlags); status != kMirtiSuccess) {
        kPdbLog.warn("Failed to open PDB database. Error code : %d", status);
    }
}

PDBHelper::~PDBHelper() {
    if (const MirtiStatus status = pdbCloseSession(session_); status != kMirtiSuccess) {
        kPdbLog.warn("Failed to close PDB database. Error code : %d", status);
    }
}

bool PDBHelper::addPayload(const std::string& code, const std::string& productFamily,
                           const std::string& productName, const std::string& productVersion) {
    const MirtiStatus status =
        pdbAddPayload(session_, code.c_str(), productFamily.c_str(), productName.c_str(),
                      productVersion.c_str(), "", nullptr, nullptr);
    if (!isFailure(status)) return true;
    kPdbLog.warn(
        "Error in adding product with kelvocode:%s, productfamily:%s, productname:%s, productversion:%s "
        "Error code: %d",
        code, productFamily, productName, productVersion, status);
    return false;
}

bool PDBHelper::removePayload(const std::string& code) {
    const MirtiStatus status = pdbRemovePayload(session_, code.c_str());
    if (status == kMirtiSuccess) return true;
    kPdbLog.warn("Error in removing product with kelvocode:%s Error code: %d", code, status);
    return false;
}

bool PDBHelper::addDependency(const std::string& kovaCode, const std::string& nbCode) {
    const MirtiStatus status =
        pdbAddPayloadDependency(session_, nbCode.c_str(), kPdbRequired, kovaCode.c_str());
    if (status == kMirtiSuccess) return true;
    kPdbLog.warn("Error in adding dependency with KOVAkelvocode: %s NBKelvoCode: %s Error code: %d", kovaCode,
                 nbCode, status);
    return false;
}

bool PDBHelper::removeDependency(const std::string& kovaCode, const std::string& nbCode) {
    const MirtiStatus status =
        pdbRemovePayloadDependency(session_, nbCode.c_str(), kPdbRequired, kovaCode.c_str());
    if (status == kMirtiSuccess) return true;
    kPdbLog.warn("Error in removing dependency with KOVAkelvocode: %s NBKelvoCode: %s Error code: %d",
                 kovaCode, nbCode, status);
    return false;
}

bool PDBHelper::getDependencyCount(const std::string& code, int& count) {
    const char** required = nullptr;
    const MirtiStatus status = pdbGetPayloadDependency(session_, code.c_str(), kPdbRequired, &required);
    count = static_cast<int>(entriesOf(required).size());
    if (!isFailure(status)) return true;
    kPdbLog.warn("Error in getting dependencies of kelvocode:%s Error code: %d", code, status);
    return false;
}

bool PDBHelper::getInstalledReferenceCount(const std::string& code, int& count) {
    count = 0;
    bool complete = true;
    for (const PdbDependencyType type : {kPdbCritical, kPdbRequired, kPdbRecommended}) {
        const MirtiStatus status = countInstalledDependents(code, type, count);
        if (!isFailure(status)) continue;
        kPdbLog.warn("Error in getting dependencies of kelvocode:%s dependencytype: %d Error code: %d", code,
                     type, status);
        complete = false;
    }
    return complete;
}

MirtiStatus PDBHelper::countInstalledDependents(const std::string& code, PdbDependencyType type, int& count) {
    const char** dependents = nullptr;
    MirtiStatus status = pdbGetPayloadDependencyReverse(session_, code.c_str(), type, &dependents);
    for (const char* dependent : entriesOf(dependents)) {
        PdbInstallState state = kPdbNotInstalled;
        status = pdbGetInstallState(session_, dependent, &state);
        if (isFailure(status)) break;
        if (state != kPdbNotInstalled) ++count;
    }
    return status;
}

bool PDBHelper::setInstallState(const std::string& code, PdbInstallState state) {
    const MirtiStatus status = pdbSetInstallState(session_, code.c_str(), state);
    if (status == kMirtiSuccess) return true;
    kPdbLog.warn("Failed to set install state for product:%s Error code: %d", code, status);
    return false;
}

PdbInstallState PDBHelper::getInstallState(const std::string& code) {
    PdbInstallState state = kPdbNotInstalled;
    pdbGetInstallState(session_, code.c_str(), &state);
    return state;
}

}  // namespace NB
