/*
 * Opens a zip archive in two forms over one descriptor, the checked layout_ and minizip's
 * archive_. openZip leaves both set or neither, so a test of archive_ stands for layout_ too.
 * Extraction walks layout_->entries, while lookups move minizip's current entry, which
 * currentEntry and moveTo translate to and from the layout. The whole-archive calls meet in
 * extractAll, which works on an open folder rather than a path. Causes of failure collect in
 * systemError_ and refusal_ until the next opening or extraction clears them.
 */
#include "util/zip/unzip_handler.h"

#include <fcntl.h>
#include <minizip/unzip.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <tuple>

#include "platform/file_tree.h"
#include "platform/io.h"
#include "util/text/string_utils.h"
#include "util/zip/archive_view.h"
#include "util/zip/entry_name.h"
#include "util/zip/extraction.h"
#include "util/zip/retry.h"

namespace {

constexpr size_t kMaxName = 1024;
constexpr size_t kMaxComment = 255;
constexpr uint64_t kEncryptionHeaderSize = 12;

// Cut where minizip's buffers would cut them: at a zero byte, or at the buffer's size.
std::string_view cut(std::string_view text, size_t most) {
    return text.substr(0, std::min(text.find('\0'), most));
}

// Whether `name` has a `separator`, and `wanted` after the last one.
bool endsWithPart(std::string_view name, char separator, std::string_view wanted) {
    // Just the part after the last separator counts: with '.', "a.tar.gz" matches "gz" but not
    // "tar.gz". A name without a separator never matches, even when it equals `wanted`.
    const size_t at = name.rfind(separator);
    return at != name.npos && StringUtils::EqualsIgnoringCase(name.substr(at + 1), wanted);
}

// The predicate keeps the pointer, not the text, so `extension` must live as long as the search.
// It is given without its dot: "txt", not ".txt".
auto hasExtension(const char* extension) {
    return [=](const std::string& name) {
        return !extension || !*extension || endsWithPart(name, '.', extension);
    };
}

}  // namespace

void UnzipHandler::CloseArchive::operator()(void* archive) const {
    unzClose(archive);
}

// An archive that does not open fails every call that reads it.
UnzipHandler::UnzipHandler(const char* archivePath) {
    std::ignore = openZip(archivePath);
}

UnzipHandler::~UnzipHandler() = default;

bool UnzipHandler::openZip(const char* path) {
    systemError_ = 0;
    refusal_.reset();
    archiveFile_ = platform::openRegularFile(path ? path : "");
    if (!archiveFile_) noteSystemError();
    // A read that failed is the system's fault, not the archive's.
    errno = 0;
    layout_ = archiveFile_ ? ArchiveLayout::read(archiveFile_.get()) : std::nullopt;
    if (archiveFile_ && !layout_ && errno != 0) noteSystemError();
    archive_.reset(layout_ ? openArchiveView(archiveFile_.get(), *layout_) : nullptr);
    totalSize_ = 0;
    unz_global_info64 info{};
    // minizip must count the same entries as the layout, or an index or position in one would mean
    // something else in the other.
    if (!archive_ || unzGetGlobalInfo64(archive_.get(), &info) != UNZ_OK ||
        info.number_entry != layout_->entries.size()) {
        archive_.reset();
        layout_.reset();
        return false;
    }

    // Set on success alone, and replacing a folder given to setOutputFolder, which therefore has
    // to be called after the archive is opened.
    outputFolder_ = path;
    outputFolder_.resize(outputFolder_.size() - platform::extensionOf(path).size());
    return true;
}

bool UnzipHandler::closeZip() {
    archiveFile_.close();
    layout_.reset();
    // release() hands the pointer over, so that CloseArchive does not close it a second time and
    // the result can be returned. False also when no archive was open.
    return archive_ && unzClose(archive_.release()) == UNZ_OK;
}

// userData_ is replaced even when a null callback leaves the previous callback in place.
void UnzipHandler::setCallback(Callback callback, void* userData) {
    if (callback) callback_ = callback;
    userData_ = userData;
}

bool UnzipHandler::setOutputFolder(const char* path) {
    if (!path || !platform::isRealFolder(path).isPresent()) return false;
    outputFolder_ = path;
    return true;
}

// Recursion makes the missing parents first: for "/a/b/c" with just "/a" there, the calls climb to
// "/a", find it, and make "/a/b" and then "/a/b/c" on the way back. A path that is its own parent
// ends the climb.
bool UnzipHandler::createFolder(const char* path) {
    if (!path || !*path) return false;
    const auto status = platform::linkStatus(path);
    if (status.isPresent()) {
        errno = ENOTDIR;
        return S_ISDIR(status->st_mode);
    }
    if (!status.isKnown()) {
        errno = status.fault();
        return false;
    }
    const std::string parent = platform::parentOf(path);
    if (parent == path || !createFolder(parent.c_str())) return false;

    const auto attempt = [&] {
        // Another process may make the folder between the status check and this call, so EEXIST
        // counts as success when a real folder is there.
        return platform::createFolder(path, kFolderMode, platform::Permissions::Default) ||
               (errno == EEXIST && platform::isRealFolder(path).isPresent());
    };
    const auto willRetry = [&](const std::string& error) {
        log_.trace("Failed to create directory: %s with code %s", path, error);
    };
    if (attemptRepeatedly(attempt, willRetry)) return true;
    noteSystemError();
    log_.warn("Failed to create directory after %d retry attempts: %s with code %s", kFileSystemAttempts,
              path, StringUtils::GetLastErrorString());
    return false;
}

bool UnzipHandler::createFilePath(const char* filePath) {
    const std::string path = filePath ? filePath : "";
    const size_t slash = path.rfind('/');
    return slash != path.npos && createFolder(path.substr(0, slash).c_str());
}

bool UnzipHandler::unzip(bool dropFolders) {
    return unzipTo(outputFolder_.c_str(), dropFolders, kArchiveModes);
}

bool UnzipHandler::unzip(const char* archivePath, const char* destination, bool dropFolders,
                         unsigned long mode) {
    // The order matters: openZip sets outputFolder_, which stands in for a null destination right
    // after.
    const bool extracted =
        openZip(archivePath) && unzipTo(destination ? destination : outputFolder_.c_str(), dropFolders, mode);
    // Nothing is lost when an archive that was only read fails to close.
    std::ignore = closeZip();
    return extracted;
}

bool UnzipHandler::unzipInto(const char* archivePath, int destination, const std::string& shownAs) {
    const bool extracted = openZip(archivePath) && extractAll(destination, shownAs, false, kArchiveModes);
    // Nothing is lost when an archive that was only read fails to close.
    std::ignore = closeZip();
    return extracted;
}

bool UnzipHandler::unzipTo(const char* destination, bool dropFolders, unsigned long mode) {
    if (!archive_) return false;
    // One open archive can be extracted several times, so the causes left by the last run are
    // cleared here as well as in openZip.
    systemError_ = 0;
    refusal_.reset();
    // The entries go through this descriptor, so a later rename of the path does not redirect
    // them. A null destination already fails in createFolder.
    const platform::UniqueFd folder =
        createFolder(destination) ? platform::openRealFolder(AT_FDCWD, destination) : platform::UniqueFd();
    if (!folder) {
        log_.error("Folder creation failed: %s", destination ? destination : "");
        return false;
    }
    return extractAll(folder.get(), destination, dropFolders, mode);
}

bool UnzipHandler::extractAll(int destination, const std::string& shownAs, bool dropFolders,
                              unsigned long mode) {
    if (!archive_) return false;
    // An archive without entries is extracted by the folder alone.
    if (getFileCount() == 0) return true;
    if (!gotoFirstFile(nullptr)) {
        log_.error("Failed to go to First File.");
        return false;
    }
    if (!isWithinSizeLimit()) return false;
    Extraction extraction(*this, destination, shownAs, dropFolders, mode);
    return extractEntries(extraction) && extraction.makeLinks() && extraction.applyEarlyAttributes();
}

bool UnzipHandler::isWithinSizeLimit() {
    if (!sizeLimit_) return true;
    uint64_t total = 0;
    for (const ArchiveEntry& entry : layout_->entries) {
        // total never exceeds the limit, so the subtraction cannot wrap, as total + entry.size
        // could. With a limit of 100 and 60 counted, an entry of 40 passes and one of 41 is
        // refused.
        if (entry.size > *sizeLimit_ - total) {
            log_.error(
                "Refusing an archive whose entries hold more than the %llu bytes that it may, from: %s",
                static_cast<unsigned long long>(*sizeLimit_), entry.name);
            noteRefusal(entry.name, "takes the archive past the " + std::to_string(*sizeLimit_) +
                                        " bytes that it may hold");
            return false;
        }
        total += entry.size;
    }
    return true;
}

bool UnzipHandler::extractEntries(Extraction& extraction) const {
    // The files of the entries before one that fails are written all the same, as they would be one by one.
    const bool extracted = std::ranges::all_of(
        layout_->entries, [&](const ArchiveEntry& entry) { return extraction.extractEntry(entry); });
    // finishFiles stands first so that it runs even after an entry failed; the other way round, &&
    // would skip it.
    return extraction.finishFiles() && extracted;
}

bool UnzipHandler::unzipFile(const char* destination, bool dropFolders, unsigned long mode) {
    if (!archive_) return false;
    systemError_ = 0;
    refusal_.reset();
    const std::string path = destination ? destination : outputFolder_;
    const platform::UniqueFd folder =
        createFolder(path.c_str()) ? platform::openRealFolder(AT_FDCWD, path) : platform::UniqueFd();
    if (!folder) {
        log_.error("Failed to create destinationFolder '%s'.  %s", path, StringUtils::GetLastErrorString());
        return false;
    }
    const ArchiveEntry* entry = currentEntry();
    Extraction extraction(*this, folder.get(), path, dropFolders, mode);
    const bool extracted = entry && extraction.extractEntry(*entry);
    return extraction.finishFiles() && extracted && extraction.applyEarlyAttributes();
}

bool UnzipHandler::unzipFile(int index, const char* destination, bool dropFolders, unsigned long mode) {
    // Logged here and refused below: without an archive getFileCount() is 0, so gotoFile accepts
    // no index.
    if (!archive_) log_.tagged("NULLARG").error("NULL unzip File. OpenZip not called successfully.");
    return gotoFile(index) && unzipFile(destination, dropFolders, mode);
}

void UnzipHandler::noteRefusal(const std::string& entryName, std::string reason) {
    if (!refusal_) refusal_ = Refusal{entryName, std::move(reason)};
}

void UnzipHandler::noteSystemError() {
    const int error = errno;
    int none = 0;
    // The exchange succeeds just while systemError_ is 0, so of several failing threads the first
    // one's error stays: ENOSPC followed by EIO remains ENOSPC.
    if (obstacleOf(error) != Obstacle::Archive) systemError_.compare_exchange_strong(none, error);
}

unsigned UnzipHandler::getFileCount() const {
    return archive_ ? static_cast<unsigned>(layout_->entries.size()) : 0;
}

bool UnzipHandler::seek(const std::function<bool(const std::string&)>& wanted) {
    // The current entry is tested before any step, so gotoNextFile has to step once itself, or it
    // would find the same entry again.
    for (UZ_FileInfo info; getFileInfo(info);) {
        if (wanted(info.fileName)) return true;
        if (unzGoToNextFile(archive_.get()) != UNZ_OK) break;
    }
    return false;
}

bool UnzipHandler::gotoFirstFile(const char* extension) {
    return unzGoToFirstFile(archive_.get()) == UNZ_OK && seek(hasExtension(extension));
}

bool UnzipHandler::gotoNextFile(const char* extension) {
    return unzGoToNextFile(archive_.get()) == UNZ_OK && seek(hasExtension(extension));
}

bool UnzipHandler::gotoFile(int index) {
    if (index < 0 || static_cast<unsigned>(index) >= getFileCount()) return false;
    // The count falls by one for each entry tested: index 2 is seen as 2, 1 and 0, which stops at
    // the third entry.
    return gotoFirstFile(nullptr) && seek([&](const std::string&) { return index-- == 0; });
}

bool UnzipHandler::gotoFile(const char* name, bool byBaseName) {
    if (!name || !gotoFirstFile(nullptr)) return false;
    const auto isNamed = [&](const std::string& entry) {
        return StringUtils::EqualsIgnoringCase(entry, name);
    };
    // A full match goes before a base name: for "b.txt", an entry "b.txt" is chosen even if
    // "a/b.txt" comes earlier. The failed search moved the current entry, so the second starts
    // over.
    if (seek(isNamed)) return true;
    return byBaseName && gotoFirstFile(nullptr) &&
           seek([&](const std::string& entry) { return endsWithPart(entry, '/', name); });
}

bool UnzipHandler::getFileInfo(UZ_FileInfo& info) const {
    info = {};
    const ArchiveEntry* entry = currentEntry();
    if (!entry) return false;
    describe(*entry, info);
    return true;
}

void UnzipHandler::describe(const ArchiveEntry& entry, UZ_FileInfo& info) {
    info = {};
    const std::string_view name = cut(entry.name, kMaxName);
    info.fileName = entryNameText(name, entry.flags & ArchiveEntry::kUtf8Name);
    std::ranges::replace(info.fileName, '\\', '/');
    info.isNameCut = name.size() != entry.name.size();
    info.comment = cut(entry.comment, kMaxComment);
    info.versionMadeBy = entry.versionMadeBy;
    info.versionNeeded = entry.versionNeeded;
    info.flags = entry.flags;
    info.compressionMethod = entry.method;
    info.dosDate = entry.dosDate;
    info.crc = entry.crc;
    info.compressedSize = entry.compressedSize;
    info.uncompressedSize = entry.size;
    info.internalAttributes = entry.internalAttributes;
    // The upper half of the attributes: 0x81A40000 gives 0x81A4, octal 100644, a regular file with
    // permissions 644.
    info.mode = (entry.externalAttributes >> 16) & 0xFFFF;
    // Tested after the backslashes are replaced, so a name that ends in one counts as a folder
    // too.
    info.isFolder = info.fileName.ends_with('/');
}

const ArchiveEntry* UnzipHandler::currentEntry() const {
    unz64_file_pos position{};
    if (!archive_ || unzGetFilePos64(archive_.get(), &position) != UNZ_OK) return nullptr;
    // minizip's positions leave out the bytes ahead of the archive, while the layout's count from
    // the start of the file: with a prefix of 100, position 5000 is the record at 5100. moveTo
    // subtracts the same prefix.
    return layout_->entryAt(position.pos_in_zip_directory + layout_->prefix);
}

// minizip would hand over an encrypted entry's bytes as they stand without a password, and the library's
// own reader has none to use.
bool UnzipHandler::isReadable(const ArchiveEntry& entry) {
    if (!entry.isEncrypted() || (password_ && !entry.hasZip64Values)) return true;
    log_.error("Refusing an encrypted entry that cannot be decrypted: %s", entry.name);
    noteRefusal(entry.name, "is encrypted and cannot be decrypted");
    return false;
}

bool UnzipHandler::moveTo(const ArchiveEntry& entry) {
    // `entry` must be an element of layout_->entries, not a copy, since its index comes from its
    // address and the result is checked by address.
    unz64_file_pos position{.pos_in_zip_directory = entry.recordOffset - layout_->prefix,
                            .num_of_file = static_cast<ZPOS64_T>(&entry - layout_->entries.data())};
    return unzGoToFilePos64(archive_.get(), &position) == UNZ_OK && currentEntry() == &entry;
}

bool UnzipHandler::openCurrentEntry() {
    const ArchiveEntry* entry = currentEntry();
    const auto offset = entry ? entry->contentOffset(archiveFile_.get()) : std::nullopt;
    if (!offset || unzOpenCurrentFilePassword(archive_.get(), password_) != UNZ_OK) return false;
    // minizip must have come to the same data, past the encryption header if it reads one.
    const uint64_t opened = unzGetCurrentFileZStreamPos64(archive_.get());
    // With the data at 500, minizip may stand at 500, or at 512 when a password is set.
    if (opened == *offset || (password_ && opened == *offset + kEncryptionHeaderSize)) return true;
    unzCloseCurrentFile(archive_.get());
    return false;
}

bool UnzipHandler::getFileInfo(int index, UZ_FileInfo& info) {
    return gotoFile(index) && getFileInfo(info);
}

uint64_t UnzipHandler::getUnzipSize() {
    if (!archive_) return 0;
    // A kept sum returns without moving the current entry. A sum of 0 looks like none, so an
    // archive of empty entries is walked again.
    if (totalSize_ != 0) return totalSize_;
    UZ_FileInfo info;
    for (int step = unzGoToFirstFile(archive_.get()); step == UNZ_OK && getFileInfo(info);
         step = unzGoToNextFile(archive_.get())) {
        totalSize_ += info.uncompressedSize;
    }
    return totalSize_;
}

uint64_t UnzipHandler::GetUnzipSize(const char* archivePath) {
    return UnzipHandler(archivePath).getUnzipSize();
}
