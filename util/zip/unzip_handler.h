#pragma once

#include <sys/types.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/handles.h"
#include "util/log/log_hook.h"
#include "util/zip/archive_layout.h"

enum class ZLibEvent : int {
    FileStarting = 1,  // before a file is opened; may be answered with Skip
    DataWritten = 2,   // after each chunk
    EntryDone = 3,     // a folder or link exists, or a file is closed (also one that failed)
};

enum class ZLibCallbackAction : int { Continue = 0, Stop = 1, Skip = 2 };

// What the callback is told. The texts are valid only during the call, and null with DataWritten.
struct ZLibCBData {
    ZLibEvent eventCode = ZLibEvent::FileStarting;
    uint32_t bytesWritten = 0;
    void* userData = nullptr;
    const char* entryName = nullptr;
    const char* outputPath = nullptr;
    bool isDirectory = false;
};

struct UZ_FileInfo {
    std::string fileName;    // as entryNameText reads it, with "/" for every backslash
    bool isNameCut = false;  // at 1024 bytes, or at a zero byte
    std::string comment;
    uint32_t versionMadeBy = 0;
    uint32_t versionNeeded = 0;
    uint32_t flags = 0;
    uint32_t compressionMethod = 0;
    uint32_t dosDate = 0;
    uint32_t crc = 0;
    uint64_t compressedSize = 0;
    uint64_t uncompressedSize = 0;
    uint32_t internalAttributes = 0;
    uint32_t mode = 0;  // Unix type and permissions; 0 from other systems
    bool isFolder = false;
};

// Unpacks zip archives, for one thread at a time.
//
// No entry is written outside the destination: a name with a ".." component fails the extraction, and links
// are made last, so that nothing is written through one. Files under "__MACOSX/" become extended attributes
// of the files that they describe. A failed extraction leaves what it wrote, and extracting over that works.
//
// An archive is opened only when its parts agree (see ArchiveLayout), and an entry's data is read only when
// its local header agrees with the directory and no other entry shares its bytes.
class UnzipHandler {
public:
    using Callback = ZLibCallbackAction (*)(ZLibCBData*);

    // As `mode`: each entry keeps the mode that the archive stores. Any other value applies to all entries.
    static constexpr unsigned long kArchiveModes = ULONG_MAX;

    explicit UnzipHandler(const char* archivePath = nullptr);
    virtual ~UnzipHandler();

    // Also sets the output folder, to the archive's path without its extension. False for an archive whose
    // parts do not agree.
    [[nodiscard]] bool openZip(const char* path);
    [[nodiscard]] bool closeZip();

    void setLogger(ixel::AbstractLogger* logger) { log_ = log_.to(logger); }

    // A null callback keeps the previous one.
    void setCallback(Callback callback, void* userData);

    // The caller keeps the text alive.
    void setUnzipPassword(const char* password) { password_ = password; }

    // Without effect: a temporary file is always named and created in one step.
    void setFileOpenOption(bool /*createAtOnce*/) {}

    // Without effect: files keep the time at which they were extracted.
    [[nodiscard]] bool setFileModTime(const char* /*path*/, unsigned long /*time*/) { return true; }

    // The folder must exist, and not be a link.
    [[nodiscard]] bool setOutputFolder(const char* path);

    // With missing parents. False if something else, even a link to a folder, is in the way.
    [[nodiscard]] bool createFolder(const char* path);
    [[nodiscard]] bool createFilePath(const char* filePath);

    // Refuses, for the extractions of whole archives that follow, an archive whose entries hold more than
    // `bytes` in all, before any of it is written. No entry is written beyond the size that it states, so
    // what is written keeps within the limit too. Nothing: no limit.
    void setExtractedSizeLimit(std::optional<uint64_t> bytes) { sizeLimit_ = bytes; }

    // --- Extraction. A null destination is the output folder. With `dropFolders` every entry goes directly
    // into the destination.

    [[nodiscard]] bool unzip(bool dropFolders);
    [[nodiscard]] bool unzip(const char* archivePath, const char* destination, bool dropFolders = false,
                             unsigned long mode = kArchiveModes);

    // Into an open folder, which no path leads to again: whatever is renamed into its path or into the paths
    // above it meanwhile, the entries land in this folder. `shownAs` names it in the log and in the events.
    [[nodiscard]] bool unzipInto(const char* archivePath, int destination, const std::string& shownAs);

    [[nodiscard]] bool unzipTo(const char* destination, bool dropFolders, unsigned long mode);

    // One entry. A link is only noted; `unzipTo` makes links.
    [[nodiscard]] bool unzipFile(const char* destination, bool dropFolders, unsigned long mode);
    [[nodiscard]] bool unzipFile(int index, const char* destination, bool dropFolders, unsigned long mode);

    // --- Entries. Names and extensions are compared without case; a null or empty extension matches any
    // entry.

    unsigned getFileCount() const;
    [[nodiscard]] bool gotoFirstFile(const char* extension);
    [[nodiscard]] bool gotoNextFile(const char* extension);
    [[nodiscard]] bool gotoFile(int index);
    [[nodiscard]] bool gotoFile(const char* name, bool byBaseName);
    [[nodiscard]] bool getFileInfo(UZ_FileInfo& info) const;
    [[nodiscard]] bool getFileInfo(int index, UZ_FileInfo& info);

    // The system's error (errno) that ended the last extraction or opening, such as a full disk; 0 when the
    // archive's content or the callback ended it, or nothing did.
    int systemError() const { return systemError_.load(); }

    // What of the archive's own content ended the last extraction, for the caller's message: the entry and
    // why it was refused, as in "the entry '../a' would leave its folder". Nothing when no entry was refused.
    struct Refusal {
        std::string entryName;
        std::string reason;
    };
    const std::optional<Refusal>& refusal() const { return refusal_; }

    // The sum of the entries' uncompressed sizes. Moves the current entry.
    uint64_t getUnzipSize();
    static uint64_t GetUnzipSize(const char* archivePath);

private:
    class Extraction;

    static constexpr mode_t kFolderMode = 0775;

    struct CloseArchive {
        void operator()(void* archive) const;
    };

    // Moves on from the current entry, that one included, to the first whose name is wanted.
    [[nodiscard]] bool seek(const std::function<bool(const std::string& name)>& wanted);

    // Of the whole archive into an open folder.
    [[nodiscard]] bool extractAll(int destination, const std::string& shownAs, bool dropFolders,
                                  unsigned long mode);
    [[nodiscard]] bool extractEntries(Extraction& extraction) const;
    [[nodiscard]] bool isWithinSizeLimit();

    // Keeps errno as the cause of the failure under way, unless an earlier one is known or the archive's own
    // names caused it. Any thread of the extraction may.
    void noteSystemError();

    // Keeps the first refusal of the extraction under way.
    void noteRefusal(const std::string& entryName, std::string reason);

    // Null where minizip's current entry is none of the layout's.
    const ArchiveEntry* currentEntry() const;

    static void describe(const ArchiveEntry& entry, UZ_FileInfo& info);

    // Whether the entry's data can be read as what it holds.
    [[nodiscard]] bool isReadable(const ArchiveEntry& entry);

    // Makes the entry minizip's current one.
    [[nodiscard]] bool moveTo(const ArchiveEntry& entry);

    // Opens the current entry's data for minizip to read, once it has proven sound.
    [[nodiscard]] bool openCurrentEntry();

    std::unique_ptr<void, CloseArchive> archive_;
    platform::UniqueFd archiveFile_;  // the same archive, for what minizip overlooks
    std::optional<ArchiveLayout> layout_;
    uint64_t totalSize_ = 0;
    std::atomic<int> systemError_ = 0;
    std::optional<Refusal> refusal_;
    std::optional<uint64_t> sizeLimit_;
    Callback callback_ = nullptr;
    void* userData_ = nullptr;
    std::string outputFolder_;
    const char* password_ = nullptr;
    IXELUtils::LogHook log_{"UnzipHandler"};
};
