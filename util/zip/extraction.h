#pragma once

#include <sys/types.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/handles.h"
#include "platform/places.h"
#include "util/zip/entry_reader.h"
#include "util/zip/unzip_handler.h"
#include "util/zip/write_pool.h"

// One run of an UnzipHandler into one open folder. Every item is made relative to that folder's descriptor,
// one name at a time and never through a link, so what another user renames into the folder's path, or into
// the paths above it, changes nothing here.
//
// The extracting thread takes the entries in their order: it judges each, makes the folders, notes the
// links and asks the callback about each file; a few workers then write the files meanwhile. Entries of one
// name are written one after the other, so the last one's content stays. The callback is only called on the
// extracting thread, and the first failure, there or on a worker, ends the run.
class UnzipHandler::Extraction {
public:
    // `destination` stays open for the run; `shownAs` names it in the log and in the events.
    Extraction(UnzipHandler& handler, int destination, std::string shownAs, bool dropFolders,
               unsigned long mode);

    // Closes the folders whose modes would have kept their own entries out.
    ~Extraction();

    bool extractEntry(const ArchiveEntry& source);

    // Waits for the files under way: false if any of them failed.
    bool finishFiles();

    // Makes the links that the entries have noted, in the order of their paths.
    bool makeLinks();

    // For the attribute files that came before their item. One that never came is made as an empty file, and
    // not sooner than now, so that it cannot take the place of a link or a folder in this run or a later one.
    bool applyEarlyAttributes();

private:
    struct Entry {
        std::string name;  // also the path below the destination
        std::string outputPath;
        mode_t mode = 0;  // 0: leave the permissions alone
        uint64_t size = 0;
        bool isFolder = false;
        const ArchiveEntry* source = nullptr;
    };

    // A folder below the destination, held open, with whose place it is asked once.
    struct Folder {
        platform::UniqueFd owned;
        int fd = -1;
        platform::Place place;
    };
    using FolderRef = std::shared_ptr<const Folder>;

    // A file that a worker writes.
    struct FileJob {
        Entry entry;
        FolderRef folder;
        std::string fileName;  // its last name, in `folder`
        std::string names;     // its path below the destination, normalized
        uint64_t dataOffset = 0;
        bool retired = false;  // its Finished event has been taken
    };

    // How far an entry's data came.
    enum class DataRead { Unopened, Incomplete, Complete };

    enum class Missing { Make, Fail };

    // Where a file is written: by this thread, or by a worker while this thread goes on.
    enum class Writer { Now, Worker };

    struct Link {
        std::string target;
        std::string entryName;
    };

    // What a file's writing tells as it goes: each piece written (false abandons the file), and the end.
    struct Progress {
        std::function<bool(uint64_t bytes)> written;
        std::function<void()> closed;
    };
    using Reading = std::function<DataRead(const EntryReader::Consumer& consume)>;

    bool noteLink(const Entry& entry);
    bool makeLink(const Folder& folder, const std::string& path, const Link& link);
    bool takesNoLinksPlace(const std::string& entryName, bool isFolder);
    bool extractAttributeFile(Entry entry);
    bool holdEarlyAttributes(const Entry& entry, const std::string& dataFile, std::string bytes);
    bool applyAttributes(const std::string& path, std::string_view bytes);
    bool extractOrdinary(const Entry& entry, Writer writer = Writer::Worker);
    bool writeNow(const Entry& entry, const Folder& folder);
    void writeLater(const Entry& entry, FolderRef folder, std::string names, uint64_t dataOffset);
    bool writeJob(const FileJob& job, EntryReader& reader, const WritePool::Report& report);
    bool writeFile(const Entry& entry, platform::UniqueFd file, const Reading& read,
                   const Progress& progress);
    DataRead readData(const Entry& entry, const EntryReader::Consumer& consume);
    DataRead readAt(const Entry& entry, uint64_t offset, EntryReader& reader,
                    const EntryReader::Consumer& consume);
    DataRead readThroughMinizip(const Entry& entry, const EntryReader::Consumer& consume);
    DataRead unopened(const Entry& entry) const;

    // Where the data of an entry that a worker may read begins; nothing for one that only this thread can
    // read, or that cannot be read at all.
    std::optional<uint64_t> dataOffsetForWorkers(const Entry& entry) const;
    std::optional<uint64_t> contentOffsetOf(const ArchiveEntry& source) const;

    // Takes the workers' events and passes them on; with `wait`, waits for one first.
    void pump(bool wait);
    void fail();

    // Until the file of that name, if one is under way, is written.
    void awaitFile(std::string_view names);
    bool isStopping() const { return failed_ || (pool_ && pool_->isStopped()); }

    // The folder at `path` below the destination, or null. It stays open as long as a file needs it.
    FolderRef folderAt(std::string_view path, Missing missing = Missing::Make);
    platform::UniqueFd enterFolder(int parent, const std::string& name, Missing missing);
    FolderRef folderHolding(std::string_view path) { return folderAt(path.substr(0, path.rfind('/') + 1)); }
    platform::UniqueFd openForWriting(const Folder& folder, const std::string& name,
                                      const std::string& shownPath);
    bool setFolderMode(const Entry& entry, const Folder& folder);
    std::string pathFor(std::string_view name) const;
    ZLibCallbackAction report(ZLibCBData event) const;
    ZLibCallbackAction report(ZLibEvent event, const Entry& entry) const;
    bool reportWritten(uint64_t bytes) const;

    UnzipHandler& handler_;
    const IXELUtils::LogHook& log_;
    std::string shownAs_;  // without a trailing "/"
    bool dropFolders_;
    unsigned long mode_;
    EntryReader reader_;  // this thread's

    FolderRef destination_;
    // Entries come folder by folder, so the last one reached is kept.
    std::string openFolderPath_;
    FolderRef openFolder_;
    // Buffers, so that looking a name up allocates nothing.
    std::string folderNames_;
    std::string linkNames_;

    std::unordered_set<std::string> written_;             // the files of this run
    std::map<std::string, std::string> earlyAttributes_;  // by the path of their item
    uint64_t earlyAttributeBytes_ = 0;
    std::map<std::string, Link, std::less<>> links_;
    std::map<std::string, mode_t, std::greater<>> closedFolders_;  // children first

    // The files handed to the workers and not yet retired, in the order of their ids from `firstJob_` on.
    std::deque<FileJob> jobs_;
    WritePool::Id firstJob_ = 0;
    struct NameHash : std::hash<std::string_view> {
        using is_transparent = void;
    };
    std::unordered_map<std::string, WritePool::Id, NameHash, std::equal_to<>>
        jobByName_;  // the newest by name
    std::vector<WritePool::Event> events_;
    bool failed_ = false;

    std::unique_ptr<WritePool> pool_;  // last, so that its workers end first
};
