#pragma once

#include "db/store/session.h"

namespace Mirti {

// In the order of their creation, which puts a table before those whose triggers need its rows.
inline MirtiStatus listTables(MirtiDataStore& media, const char**& tables) {
    return media.queryList(tables, "SELECT tbl_name FROM sqlite_master WHERE type = 'table'");
}

inline MirtiStatus listTables(const OwnSession& media, const char**& tables) {
    return listTables(*media.operator->(), tables);
}

// Opening a missing local media database leaves a file without tables, which is as good as none: both answer
// kMirtiNotFound.
inline MirtiStatus checkHasTables(const OwnSession& media) {
    const char** tables = nullptr;
    return media.status() == kMirtiSuccess ? listTables(media, tables) : media.status();
}

}  // namespace Mirti
