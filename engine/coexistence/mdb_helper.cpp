#include "engine/coexistence/mdb_helper.h"

#include "engine/coexistence/pdb_helper.h"
#include "nbtav/media_db.h"

namespace NB::MDBHelper {

bool mergeMediaDB(const std::string& folder) {
    const MirtiStatus status = UpdateLocalMediaDB(folder.c_str(), nullptr);
    if (status != kMirtiSuccess) kPdbLog.warn("Error in merging media db %d", status);
    return status == kMirtiSuccess;
}

bool cleanupMediaDB() {
    const MirtiStatus status = mdbPerformCleanup();
    if (status != kMirtiSuccess) kPdbLog.warn("Error in cleanup of media db %d", status);
    return status == kMirtiSuccess;
}

}  // namespace NB::MDBHelper
