#pragma once

#include <string>
#include <vector>

#include "engine/model/conflicting_process_info.h"

namespace NB {

// Whether a running process matches one of the records. `report` becomes the <errorData> document that names
// the applications to close, unless there are no records or the processes cannot be listed.
bool IsConflictingProcessRunning(const std::vector<ConflictingProcessInfo>& records, std::string& report);

// Whether either text names the maker's desktop client.
bool IsIgnoreProcForConflictingProcessComparison(const std::string& first, const std::string& second);

}  // namespace NB
