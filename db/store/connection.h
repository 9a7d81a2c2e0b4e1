#pragma once

#include <string>

#include "db/store/status.h"
#include "util/sqlite/handles.h"

namespace Mirti {

// Whose file a database may be. A medium is anyone's; the machine's own databases are this process's user's
// or root's, and a file of another user in their place is refused.
enum class Owner { Trusted, Anyone };

// A connection that waits two seconds for a lock; null after a failure. It trusts neither the file nor what
// lies beside it: a medium is outside input, and every user may write to the cache and its folder. So no
// link is followed anywhere in `path`, each file that SQLite opens is checked through the descriptor that it
// then uses (a regular file with no other name, and for the database itself of the right owner), and the
// schema may run nothing that a file from an unknown source should not.
MirtiStatus connect(const std::string& path, int openFlags, Owner owner,
                    IXELUtils::sqlite::Connection& connection);

// From then on a commit has reached the disk when it returns. This reads the schema, so it fails where the
// file cannot be read yet, as when another connection holds it.
MirtiStatus makeCommitsDurable(sqlite3* connection);

}  // namespace Mirti
