#include <filesystem>

#include "db/store/local_media.h"
#include "fuzzer.h"
#include "nbtav/media_db.h"

namespace {

// A medium of this library's own, with a product, a payload and a licence.
void writeSoundMedium(const std::string& file) {
    Mirti::OwnSession medium(mdbOpenSessionWithPath, std::filesystem::path(file).parent_path().c_str(),
                             false);
    fuzz::require(medium.status() == kMirtiSuccess);
    for (const char* const* const* version = gMdbSchemas; *version; ++version) {
        for (const char* statement : Mirti::entriesOf(*version)) {
            fuzz::require(medium->queryNR({"%s", statement}) == kMirtiSuccess);
        }
    }
    for (const char* statement :
         {"INSERT OR REPLACE INTO Suites VALUES ('S', 'group', 'family', 'display')",
          "INSERT OR REPLACE INTO Payloads VALUES ('P', 'family', 'name', '1.0', 'normal')",
          "INSERT OR REPLACE INTO SuitePayloads VALUES ('S', 'P')",
          "INSERT OR REPLACE INTO EULA_Ref VALUES ('S', 'en', 'h')",
          "INSERT OR REPLACE INTO EULA_Content VALUES ('h', 'Terms')"}) {
        fuzz::require(medium->queryNR(statement) == kMirtiSuccess);
    }
    fuzz::require(mdbCloseSession(medium.release()) == kMirtiSuccess);
}

// The local database, if the library says there is one, opens and has its tables.
bool localDatabaseIsSound() {
    Mirti::OwnSession local(mdbOpenSessionNoCreate, kMirtiOpenReadWrite);
    return local.status() == kMirtiNotFound || Mirti::checkHasTables(local) == kMirtiSuccess;
}

}  // namespace

// The input is a medium's database: first as the first medium, which becomes the local database, then merged
// into one that a sound medium made, and cleaned away.
void fuzz::run(std::string_view input) {
    static const std::string local = root() + "/Library/Application Support/Kelvo/mirt";
    static const std::string sound = root() + "/sound/Media_db.db";
    if (!std::filesystem::exists(sound)) {
        std::filesystem::create_directories(local);
        std::filesystem::create_directories(root() + "/medium");
        std::filesystem::create_directories(root() + "/sound");
        writeSoundMedium(sound);
    }
    std::filesystem::remove(local + "/Media_db.db");
    fileWith(input, "medium/Media_db.db");
    std::filesystem::remove(root() + "/medium/Media_db.db-journal");

    const MirtiStatus first = UpdateLocalMediaDB((root() + "/medium").c_str(), nullptr);
    require(localDatabaseIsSound());
    if (first != kMirtiSuccess)
        require(UpdateLocalMediaDB((root() + "/sound").c_str(), nullptr) == kMirtiSuccess);

    std::filesystem::remove(local + "/Media_db.db");
    require(UpdateLocalMediaDB((root() + "/sound").c_str(), nullptr) == kMirtiSuccess);
    fileWith(input, "medium/Media_db.db");
    UpdateLocalMediaDB((root() + "/medium").c_str(), nullptr);
    mdbPerformCleanup();
    require(localDatabaseIsSound());
}
