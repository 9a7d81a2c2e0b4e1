// Merging a medium's database into the local one. The medium's file is outside input.

#include "db/store/local_media.h"
#include "nbtav/media_db.h"
#include "platform/file_tree.h"
#include "util/text/string_utils.h"

namespace Mirti {
namespace {

int mdbDefaultProgress(double) {
    return 0;
}

// The schema's version and SQLite's own tables describe the file that they are in.
bool holdsMediaData(const char* table) {
    const std::string name = StringUtils::ToLower(table);
    return name != "lud_meta" && !name.starts_with("sqlite_");
}

// NULL becomes the empty text. NULLs in a key never match, so each merge would add such a row once more.
std::string valueList(const Row& row) {
    std::string list;
    for (const char* value : row) {
        StringUtils::AppendQuotedString(list, textOf(value));
    }
    return list;
}

class Merge {
public:
    Merge(const OwnSession& medium, const OwnSession& local, MirtiProgressCallback progress)
        : medium_(medium), local_(local), progress_(progress) {}

    MirtiStatus run() {
        const char** tables = nullptr;
        MirtiStatus status = listTables(medium_, tables);
        for (const auto step : {&Merge::countRows, &Merge::copyRows}) {
            for (const char* table : entriesOf(tables)) {
                if (status == kMirtiSuccess && holdsMediaData(table)) status = (this->*step)(table);
            }
        }
        return status;
    }

private:
    MirtiStatus countRows(const char* table) {
        const char* count = nullptr;
        const MirtiStatus status = medium_->querySingle(count, {R"(SELECT COUNT(*) FROM "%w")", table});
        if (status != kMirtiSuccess) return status;
        total_ += numberOf(count);
        return report(0.0);
    }

    MirtiStatus copyRows(const char* table) {
        std::vector<Row> rows;
        MirtiStatus status = medium_->queryRows(rows, {R"(SELECT * FROM "%w")", table});
        if (isFailure(status)) return status;
        for (const Row& row : rows) {
            status =
                local_->queryNR({R"(INSERT OR REPLACE INTO "%w" VALUES(%s))", table, valueList(row).c_str()});
            if (status == kMirtiSuccess) status = report(percentOf(++done_, total_));
            if (status != kMirtiSuccess) return status;
        }
        return report(percentOf(done_, total_));
    }

    MirtiStatus report(double percent) const {
        return progress_(percent) == 0 ? kMirtiSuccess : kMirtiCancelled;
    }

    const OwnSession& medium_;
    const OwnSession& local_;
    MirtiProgressCallback progress_;
    size_t total_ = 0;
    size_t done_ = 0;
};

// Opens `copy` as the local database is opened, which upgrades it. The medium's owner may have changed its
// file since it was looked at, and a copy that this library cannot open, upgrade or merge into, or that is
// damaged, would fail every later merge.
MirtiStatus checkAsLocal(const std::string& copy) {
    MirtiDataStore store;
    MirtiStatus status = store.dbOpen(platform::parentOf(copy), platform::nameOf(copy), kMirtiOpenReadWrite);
    if (status == kMirtiSuccess) status = store.upgrade(kMediaDatabase.schema);
    const char* verdict = nullptr;
    if (status == kMirtiSuccess) status = store.querySingle(verdict, "PRAGMA quick_check");
    if (status == kMirtiSuccess && textOf(verdict) != "ok") status = kMirtiIOError;
    const char** tables = nullptr;
    if (status == kMirtiSuccess) status = listTables(store, tables);
    const MirtiStatus closed = store.dbClose();
    return status == kMirtiSuccess ? closed : status;
}

MirtiStatus copyFirstMedium(const std::string& folder, const std::string& file,
                            MirtiProgressCallback progress) {
    // A medium that is busy or holds no tables is not copied. Its session keeps other writers out until the
    // copy is made, and has played back what a journal left unfinished.
    const OwnSession medium(mdbOpenSessionWithPath, folder.c_str(), /*loadSchema=*/false);
    MirtiStatus status = medium.status() == kMirtiSuccess ? medium->queryNR("BEGIN") : medium.status();
    if (status == kMirtiSuccess) status = checkHasTables(medium);
    if (status != kMirtiSuccess) return status;

    switch (status = mirtiCopyFileWithProgress(file, kMediaDatabase.path(), progress, checkAsLocal)) {
    case kMirtiSuccess:
        return kMirtiSuccess;
    case kMirtiCopyCancelled:
        return kMirtiCancelled;
    case kMirtiFailure:
        return kMirtiCopyFailed;
    default:
        return status;
    }
}

MirtiStatus mergeMedium(const char* given, MirtiProgressCallback progress) {
    // The folder may be a link of the medium's owner, which is followed only where it leads to her own
    // things.
    const auto file = mirtiLinkFreePath(given, kMediaDatabase.fileName);
    if (!file) return kMirtiNotFound;
    if (const MirtiStatus found = mirtiStatusOf(mirtiFileExists(*file), kMirtiNotFound);
        found != kMirtiSuccess) {
        return found;
    }
    const std::string folder = platform::parentOf(*file);
    MirtiStatus status = mirtiCreatePath(kMediaDatabase.folder());
    if (status != kMirtiSuccess) return status;

    OwnSession local(mdbOpenSessionNoCreate, kMirtiOpenReadWrite);
    status = checkHasTables(local);
    if (status == kMirtiNotFound) return copyFirstMedium(folder, *file, progress);
    if (status != kMirtiSuccess) return status;

    const OwnSession medium(mdbOpenSessionWithPath, folder.c_str(), /*loadSchema=*/false);
    if (medium.status() != kMirtiSuccess) return medium.status();

    status = Merge(medium, local, progress).run();
    if (status == kMirtiCancelled) return status;
    const MirtiStatus closed = mdbCloseSession(local.release());
    return status == kMirtiSuccess ? closed : status;
}

}  // namespace
}  // namespace Mirti

MirtiStatus UpdateLocalMediaDB(const char* folder, MirtiProgressCallback progress) {
    if (!folder) return kMirtiInvalidArgument;
    if (!progress) progress = Mirti::mdbDefaultProgress;
    return Mirti::guarded([&]() -> MirtiStatus {
        if (progress(0.0) != 0) return kMirtiCancelled;
        const MirtiStatus status = Mirti::mergeMedium(folder, progress);
        progress(100.0);
        return status;
    });
}
