#include "util/zip/unzip_handler.h"

#include <fcntl.h>
#include <minizip/unzip.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "platform/file_tree.h"
#include "platform/io.h"
#include "util/text/string_utils.h"
#include "util/zip/extraction.h"
#include "util/zip/retry.h"

namespace {

constexpr size_t kMaxName = 1024;
constexpr size_t kMaxComment = 255;
constexpr int kIgnoreCase = 2;  // for unzLocateFile

// At this count minizip does not trust the archive's directory to end, and reads on until that fails.
constexpr uint64_t kOpenEndedCount = 0xFFFF;

// On a descriptor of its own, which minizip closes.
unzFile openArchive(int file) {
    zlib_filefunc64_def functions;
    fill_fopen64_filefunc(&functions);
    functions.zopen64_file = [](void*, const void* descriptor, int) -> void* {
        platform::UniqueFd copy(fcntl(*static_cast<const int*>(descriptor), F_DUPFD_CLOEXEC, 0));
        FILE* stream = fdopen(copy.get(), "rb");
        if (stream) copy.release();
        return stream;
    };
    return unzOpen2_64(&file, &functions);
}

// Whether `name` has a `separator`, and `wanted` after the last one.
bool endsWithPart(std::string_view name, char separator, std::string_view wanted) {
    const size_t at = name.rfind(separator);
    return at != name.npos && StringUtils::EqualsIgnoringCase(name.substr(at + 1), wanted);
}

auto hasExtension(const char* extension) {
    return [=](const std::string& name) {
        return !extension || !*extension || endsWithPart(name, '.', extension);
    };
}

}  // namespace

void UnzipHandler::CloseArchive::operator()(void* archive) const {
    unzClose(archive);
}

UnzipHandler::UnzipHandler(const char* archivePath) {
    openZip(archivePath);
}

UnzipHandler::~UnzipHandler() = default;

bool UnzipHandler::openZip(const char* path) {
    systemError_ = 0;
    archiveFile_ = platform::openRegularFile(path ? path : "");
    if (!archiveFile_) noteSystemError();
    archive_.reset(archiveFile_ ? openArchive(archiveFile_.get()) : nullptr);
    totalSize_ = 0;
    if (!archive_) return false;

    outputFolder_ = path;
    outputFolder_.resize(outputFolder_.size() - platform::extensionOf(path).size());
    return true;
}

bool UnzipHandler::closeZip() {
    archiveFile_.close();
    return archive_ && unzClose(archive_.release()) == UNZ_OK;
}

void UnzipHandler::setCallback(Callback callback, void* userData) {
    if (callback) callback_ = callback;
    userData_ = userData;
}

bool UnzipHandler::setOutputFolder(const char* path) {
    if (!path || !platform::isRealFolder(path)) return false;
    outputFolder_ = path;
    return true;
}

bool UnzipHandler::createFolder(const char* path) {
    if (!path || !*path) return false;
    if (const auto status = platform::linkStatus(path)) {
        errno = ENOTDIR;
        return S_ISDIR(status->st_mode);
    }
    const std::string parent = platform::parentOf(path);
    if (parent == path || !createFolder(parent.c_str())) return false;

    const auto attempt = [&] {
        return mkdir(path, kFolderMode) == 0 || (errno == EEXIST && platform::isRealFolder(path));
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
    const bool extracted =
        openZip(archivePath) && unzipTo(destination ? destination : outputFolder_.c_str(), dropFolders, mode);
    closeZip();
    return extracted;
}

bool UnzipHandler::unzipInto(const char* archivePath, int destination, const std::string& shownAs) {
    const bool extracted = openZip(archivePath) && extractAll(destination, shownAs, false, kArchiveModes);
    closeZip();
    return extracted;
}

bool UnzipHandler::unzipTo(const char* destination, bool dropFolders, unsigned long mode) {
    if (!archive_) return false;
    systemError_ = 0;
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
    const unsigned count = getFileCount();
    if (count == 0) {
        log_.error("Failed to get file count.");
        return false;
    }
    if (!gotoFirstFile(nullptr)) {
        log_.error("Failed to go to First File.");
        return false;
    }
    Extraction extraction(*this, destination, shownAs, dropFolders, mode);
    return extractEntries(extraction, count) && extraction.makeLinks() && extraction.applyEarlyAttributes();
}

bool UnzipHandler::extractEntries(Extraction& extraction, uint64_t count) {
    for (uint64_t done = 1; extraction.extractCurrentEntry(); ++done) {
        const int next = unzGoToNextFile(archive_.get());
        if (next == UNZ_END_OF_LIST_OF_FILE) return !isFollowedByAnotherRecord();
        if (next != UNZ_OK) return count == kOpenEndedCount && done == count;
    }
    return false;
}

// minizip stops at the stated number of entries, which some archivers let wrap around at 65,536.
bool UnzipHandler::isFollowedByAnotherRecord() const {
    unz_file_info64 record{};
    unzGetCurrentFileInfo64(archive_.get(), &record, nullptr, 0, nullptr, 0, nullptr, 0);
    const uint64_t end = unzGetOffset64(archive_.get()) + kDirectoryRecordSize + record.size_filename +
                         record.size_file_extra + record.size_file_comment;
    std::string next(kDirectoryRecordMark.size(), '\0');
    platform::readUpToAt(archiveFile_.get(), next, static_cast<off_t>(end));
    return next == kDirectoryRecordMark;
}

bool UnzipHandler::unzipFile(const char* destination, bool dropFolders, unsigned long mode) {
    if (!archive_) return false;
    systemError_ = 0;
    const std::string path = destination ? destination : outputFolder_;
    const platform::UniqueFd folder =
        createFolder(path.c_str()) ? platform::openRealFolder(AT_FDCWD, path) : platform::UniqueFd();
    if (!folder) {
        log_.error("Failed to create destinationFolder '%s'.  %s", path, StringUtils::GetLastErrorString());
        return false;
    }
    Extraction extraction(*this, folder.get(), path, dropFolders, mode);
    return extraction.extractCurrentEntry() && extraction.applyEarlyAttributes();
}

bool UnzipHandler::unzipFile(int index, const char* destination, bool dropFolders, unsigned long mode) {
    if (!archive_) log_.tagged("NULLARG").error("NULL unzip File. OpenZip not called successfully.");
    return gotoFile(index) && unzipFile(destination, dropFolders, mode);
}

void UnzipHandler::noteSystemError() {
    if (systemError_ == 0) systemError_ = errno;
}

unsigned UnzipHandler::getFileCount() const {
    unz_global_info64 info{};
    if (unzGetGlobalInfo64(archive_.get(), &info) != UNZ_OK) return 0;
    return static_cast<unsigned>(info.number_entry);
}

bool UnzipHandler::seek(const std::function<bool(const std::string&)>& wanted) {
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
    return gotoFirstFile(nullptr) && seek([&](const std::string&) { return index-- == 0; });
}

bool UnzipHandler::gotoFile(const char* name, bool byBaseName) {
    if (!name || !gotoFirstFile(nullptr)) return false;
    if (unzLocateFile(archive_.get(), name, kIgnoreCase) == UNZ_OK) return true;
    return byBaseName && gotoFirstFile(nullptr) &&
           seek([&](const std::string& entry) { return endsWithPart(entry, '/', name); });
}

bool UnzipHandler::getFileInfo(UZ_FileInfo& info) const {
    info = {};
    unz_file_info64 header{};
    char name[kMaxName + 1] = "";
    char comment[kMaxComment + 1] = "";
    if (unzGetCurrentFileInfo64(archive_.get(), &header, name, kMaxName, nullptr, 0, comment, kMaxComment) !=
        UNZ_OK) {
        return false;
    }
    info.fileName = name;
    std::ranges::replace(info.fileName, '\\', '/');
    info.isNameCut = info.fileName.size() != header.size_filename;
    info.comment = comment;
    info.versionMadeBy = header.version;
    info.versionNeeded = header.version_needed;
    info.flags = header.flag;
    info.compressionMethod = header.compression_method;
    info.dosDate = header.dosDate;
    info.crc = header.crc;
    const auto large = currentZip64Entry();
    info.compressedSize = large ? large->compressedSize : header.compressed_size;
    info.uncompressedSize = large ? large->size : header.uncompressed_size;
    info.internalAttributes = header.internal_fa;
    info.mode = (header.external_fa >> 16) & 0xFFFF;
    info.isFolder = info.fileName.ends_with('/');
    return true;
}

std::optional<Zip64Entry> UnzipHandler::currentZip64Entry() const {
    return Zip64Entry::at(archiveFile_.get(), unzGetOffset64(archive_.get()));
}

bool UnzipHandler::getFileInfo(int index, UZ_FileInfo& info) {
    return gotoFile(index) && getFileInfo(info);
}

uint64_t UnzipHandler::getUnzipSize() {
    if (!archive_) return 0;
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
