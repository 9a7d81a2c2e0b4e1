#pragma once

#include "nbtav/store_db.h"
#include "util/sqlite/guarded.h"

namespace Mirti {

MirtiStatus mirtiSQLiteErrorMap(int sqliteResult);

// Finding nothing is an answer; anything else but success means that the answer is not known.
constexpr bool isFailure(MirtiStatus status) {
    return status != kMirtiSuccess && status != kMirtiNotFound;
}

constexpr MirtiStatus ignoringNotFound(MirtiStatus status) {
    return isFailure(status) ? status : kMirtiSuccess;
}

template <class Operation>
MirtiStatus guarded(const Operation& operation) noexcept {
    return IXELUtils::guardedAs<kMirtiOutOfMemory, kMirtiFailure>(operation);
}

}  // namespace Mirti
