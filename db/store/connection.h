#pragma once

#include <string>

#include "db/store/status.h"
#include "util/sqlite/handles.h"

namespace Mirti {

// A connection that waits two seconds for a lock; null after a failure. It trusts neither the file nor what
// lies beside it: a medium is outside input, and every user may write to the cache and its folder.
MirtiStatus connect(const std::string& path, int openFlags, IXELUtils::sqlite::Connection& connection);

}  // namespace Mirti
