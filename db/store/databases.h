#pragma once

#include <string>

#include "db/store/files.h"
#include "nbtav/store_db.h"

namespace Mirti {

struct Schema {
    const char* const* const* versions;
    int targetVersion;
    int defaultVersion = 0;  // of a file that names none
};

// Everything in which one database of the family differs from the others.
struct Database {
    const char* folderName;  // below `mirtiDbPath`
    const char* fileName;
    Schema schema;
    Access access = Access::Owner;

    std::string folder() const { return mirtiDbPath() + "/" + folderName; }
    std::string path() const { return folder() + "/" + fileName; }
    std::string backupPath() const { return mirtiDbPath() + "/backup/" + fileName; }
};

// Where the payload and media databases keep the data that this library reads.
inline constexpr int kMainDomain = 0;

inline constexpr Database kMirtDatabase{"mirt", "mirt.db", {gMirtSchemas, 2}};
inline constexpr Database kPayloadDatabase{"mirt", "pdb.db", {gPdbSchemas, 1}};
inline constexpr Database kMediaDatabase{"mirt", "Media_db.db", {gMdbSchemas, 3, 1}};
inline constexpr Database kLudDatabase{"Kelvo LUD", "lud.db", {gLudSchemas, 2}};
inline constexpr Database kCacheDatabase{"Kelvo LUD/cache", "cache.db", {gVrSchemas, 2}, Access::Everyone};

}  // namespace Mirti
