#include "util/zip/extraction.h"

#include <fcntl.h>
#include <minizip/unzip.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <thread>
#include <tuple>
#include <utility>

#include "platform/attribute_file.h"
#include "platform/file_tree.h"
#include "platform/folders.h"
#include "platform/io.h"
#include "platform/item_changes.h"
#include "platform/names_in_folder.h"
#include "platform/plain_files.h"
#include "platform/walk_below.h"
#include "util/text/string_utils.h"
#include "util/zip/retry.h"

namespace {

using Action = ZLibCallbackAction;
using platform::UniqueFd;
using StringUtils::GetLastErrorString;

// The most that one DataWritten event tells of.
constexpr size_t kChunkSize = 64 * 1024;
constexpr size_t kMaxDataFilePath = 1023;
constexpr std::string_view kAttributeFolder = "__MACOSX/";
constexpr std::string_view kAttributePrefix = "._";

// What the attribute files that came before their items may hold in memory together.
constexpr uint64_t kEarlyAttributeBudget = uint64_t{64} << 20;

// A few workers inflate and create the files on a few cores while this thread judges the entries; each holds
// 2 MiB of buffers, so their number stays small whatever the machine.
constexpr unsigned kMostWorkers = 4;

// Files handed to the workers and not yet done: enough that they never wait for this thread.
constexpr size_t kMostOutstanding = 64;

// All bits of a 32-bit word stand for "the archive's modes" too.
bool isAllOnes(unsigned long mode) {
    return static_cast<uint32_t>(mode) == UINT32_MAX;
}

bool climbsOut(const std::string& name) {
    return ("/" + name + "/").find("/../") != std::string::npos;
}

// The last name of a path below the destination.
std::string lastNameOf(std::string_view path) {
    return std::string(path.substr(path.rfind('/') + 1));
}

// The names of a path less empty ones and ".", which change nothing: "a/b" for "./a//b/", into `names`.
void normalizeInto(std::string_view path, std::string& names) {
    names.clear();
    while (!path.empty()) {
        const std::string_view name = path.substr(0, path.find('/'));
        if (!name.empty() && name != ".") names.append(names.empty() ? "" : "/").append(name);
        path.remove_prefix(std::min(path.size(), name.size() + 1));
    }
}

std::string normalized(std::string_view path) {
    std::string names;
    normalizeInto(path, names);
    return names;
}

// The folders that hold the last name of a path below the destination: "a/b" for "a/b/c", "" for "c".
std::string parentOf(std::string_view path) {
    const std::string names = normalized(path);
    const size_t slash = names.rfind('/');
    return slash == names.npos ? std::string() : names.substr(0, slash);
}

// The name of the entry that an attribute file describes: "a/b" for "__MACOSX/a/._b".
std::optional<std::string> describedName(std::string name) {
    name.erase(0, kAttributeFolder.size());
    const size_t last = name.rfind('/') + 1;
    if (name.size() - last <= kAttributePrefix.size() || !name.substr(last).starts_with(kAttributePrefix)) {
        return std::nullopt;
    }
    return name.erase(last, kAttributePrefix.size());
}

}  // namespace

UnzipHandler::Extraction::Extraction(UnzipHandler& handler, int destination, std::string shownAs,
                                     bool dropFolders, unsigned long mode)
    : handler_(handler),
      log_(handler.log_),
      shownAs_(std::move(shownAs)),
      dropFolders_(dropFolders),
      mode_(mode),
      destination_(std::make_shared<const Folder>(
          Folder{.owned = {}, .fd = destination, .place = platform::placeOfFolder(destination)})) {
    if (shownAs_.ends_with('/')) shownAs_.pop_back();
}

UnzipHandler::Extraction::~Extraction() {
    // The workers end before the folders close.
    pool_.reset();
    jobs_.clear();
    jobByName_.clear();
    // Too late to fail the extraction: a folder left open to its owner is said in the log.
    for (const auto& [path, mode] : closedFolders_) {
        const FolderRef folder = folderAt(path, Missing::Fail);
        if (!folder || !platform::setModeOfMade(folder->fd, mode)) {
            log_.warn("Failed to close the folder '%s' to mode %o: %s", pathFor(path), mode,
                      GetLastErrorString());
        }
    }
}

bool UnzipHandler::Extraction::extractEntry(const ArchiveEntry& source) {
    pump(false);
    if (isStopping()) return false;
    UZ_FileInfo info;
    describe(source, info);
    if (info.isNameCut) return false;

    Entry entry;
    entry.name = dropFolders_ ? info.fileName.substr(info.fileName.rfind('/') + 1) : info.fileName;
    entry.outputPath = pathFor(entry.name);
    entry.mode = isAllOnes(mode_) ? info.mode : static_cast<mode_t>(mode_);
    entry.size = info.uncompressedSize;
    entry.isFolder = info.isFolder;
    entry.source = &source;

    const bool isAttributeFile = !S_ISLNK(info.mode) && entry.name.starts_with(kAttributeFolder);
    if (climbsOut(entry.name) || (isAttributeFile && climbsOut(describedName(entry.name).value_or("")))) {
        log_.error("Refusing an entry that would leave the destination: %s", entry.name);
        handler_.noteRefusal(entry.name, "would leave its folder");
        return false;
    }
    if (S_ISLNK(info.mode)) return noteLink(entry);
    return isAttributeFile ? extractAttributeFile(std::move(entry)) : extractOrdinary(entry);
}

bool UnzipHandler::Extraction::finishFiles() {
    while (pool_ && pool_->outstanding() > 0) {
        pump(true);
    }
    return !isStopping();
}

bool UnzipHandler::Extraction::makeLinks() {
    for (const auto& [path, link] : links_) {
        const FolderRef folder = folderHolding(path);
        if (!folder || !makeLink(*folder, path, link)) return false;
        if (report(ZLibEvent::EntryDone, {.name = link.entryName, .outputPath = pathFor(path)}) ==
            Action::Stop) {
            return false;
        }
    }
    return true;
}

bool UnzipHandler::Extraction::applyEarlyAttributes() {
    for (const auto& [path, bytes] : earlyAttributes_) {
        const FolderRef folder = folderHolding(path);
        if (!folder) return false;
        const UniqueFd created =
            platform::createFileIn(folder->fd, folder->place, lastNameOf(path), DEFFILEMODE);
        if (!created && errno != EEXIST) {
            handler_.noteSystemError();
            return false;
        }
        if (!applyAttributes(path, bytes)) return false;
    }
    return true;
}

// The link is the last entry of its name, so it takes the place of a file that an earlier run left, but never
// of a folder, whose entries would then vanish behind it.
bool UnzipHandler::Extraction::makeLink(const Folder& folder, const std::string& path, const Link& link) {
    const std::string name = lastNameOf(path);
    if (platform::createLinkIn(folder.fd, folder.place, name, link.target)) return true;
    if (errno == EEXIST) {
        struct stat item {};
        if (fstatat(folder.fd, name.c_str(), &item, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(item.st_mode)) {
            log_.error("Refusing a link in the place of a folder: %s", link.entryName);
            handler_.noteRefusal(link.entryName, "is a link in the place of a folder");
            return false;
        }
        if ((platform::removeFileIn(folder.fd, folder.place, name) || errno == ENOENT) &&
            platform::createLinkIn(folder.fd, folder.place, name, link.target)) {
            return true;
        }
    }
    handler_.noteSystemError();
    return false;
}

// A name's last entry counts, so a file or folder takes the place of a link noted before it. But the links
// are made last, and an entry below one, or a folder in its place, would turn it into a real folder.
bool UnzipHandler::Extraction::takesNoLinksPlace(const std::string& entryName, bool isFolder) {
    if (links_.empty()) return true;
    normalizeInto(entryName, linkNames_);
    const std::string_view name = linkNames_;
    for (size_t slash = name.find('/'); slash != name.npos; slash = name.find('/', slash + 1)) {
        if (links_.contains(name.substr(0, slash))) {
            log_.error("Refusing an entry below a link of the same archive: %s", entryName);
            handler_.noteRefusal(entryName, "lies below a link of the same archive");
            return false;
        }
    }
    const auto link = links_.find(name);
    if (link == links_.end()) return true;
    if (isFolder) {
        log_.error("Refusing a folder in the place of a link of the same archive: %s", entryName);
        handler_.noteRefusal(std::string(entryName),
                             "is a folder in the place of a link of the same archive");
        return false;
    }
    links_.erase(link);
    return true;
}

// A link takes no attributes; the bytes are judged all the same.
bool UnzipHandler::Extraction::applyAttributes(const std::string& path, std::string_view bytes) {
    const FolderRef folder = folderHolding(path);
    auto item = folder ? platform::openItselfAt(folder->fd, lastNameOf(path), O_PATH) : std::nullopt;
    if (item && S_ISLNK(item->status.st_mode)) item.reset();
    return platform::applyAttributeFile(bytes, item);
}

bool UnzipHandler::Extraction::noteLink(const Entry& entry) {
    if (!takesNoLinksPlace(parentOf(entry.name), true)) return false;
    if (!folderHolding(entry.name)) {
        log_.error("Failed to CreateFilePath: %s", entry.outputPath);
        return false;
    }
    std::string target;
    const auto collect = [&](std::string_view chunk) {
        target += chunk.substr(0, chunk.find('\0'));
        return target.size() < PATH_MAX;
    };
    const bool complete = readData(entry, collect) == DataRead::Complete;
    if (complete) links_.insert_or_assign(normalized(entry.name), Link{std::move(target), entry.name});
    return complete;
}

bool UnzipHandler::Extraction::extractAttributeFile(Entry entry) {
    const auto described = describedName(entry.name);
    if (!described) {
        const bool extracted = extractOrdinary(entry, Writer::Now);
        if (!extracted || entry.isFolder) return extracted;
        const FolderRef folder = folderHolding(entry.name);
        if (folder &&
            (platform::removeFileIn(folder->fd, folder->place, lastNameOf(entry.name)) || errno == ENOENT)) {
            return true;
        }
        handler_.noteSystemError();
        return false;
    }

    const std::string& dataFile = *described;
    if (pathFor(dataFile).size() > kMaxDataFilePath || !takesNoLinksPlace(parentOf(dataFile), true) ||
        !folderHolding(dataFile)) {
        return false;
    }
    if (entry.size > platform::kLargestAttributeFile) {
        log_.error("Refusing an attribute file of %llu bytes: %s",
                   static_cast<unsigned long long>(entry.size), entry.name);
        handler_.noteRefusal(entry.name, "is an attribute file larger than any item's attributes");
        return false;
    }

    constexpr const char* kTemporaryPrefix = "oslzip.temp.";
    auto temporary = platform::createUniqueFile(platform::temporaryFolder(), kTemporaryPrefix);
    if (!temporary) {
        handler_.noteSystemError();
        log_.error("Failed to create temp file: %s/%s", platform::temporaryFolder(), kTemporaryPrefix);
        return false;
    }
    entry.outputPath = temporary->path;
    entry.mode = 0;
    const UniqueFd file = std::move(temporary->fd);
    const platform::ScopeGuard removeFile([&] { std::ignore = platform::removeFile(entry.outputPath); });
    const Progress progress{.written = [&](uint64_t bytes) { return reportWritten(bytes); },
                            .closed = [&] { report(ZLibEvent::EntryDone, entry); }};
    const auto read = [&](const EntryReader::Consumer& consume) { return readData(entry, consume); };
    if (!writeFile(entry, UniqueFd(fcntl(file.get(), F_DUPFD_CLOEXEC, 0)), read, progress)) return false;

    lseek(file.get(), 0, SEEK_SET);
    auto bytes = platform::readToEnd(file.get());
    if (!bytes) return false;
    // A file that an earlier run left is replaced when its entry comes, and its attributes with it; a
    // folder stays.
    const std::string names = normalized(dataFile);
    if (written_.contains(names)) {
        awaitFile(names);
        return applyAttributes(dataFile, *bytes);
    }
    struct stat item {};
    const FolderRef folder = folderHolding(dataFile);
    if (folder && fstatat(folder->fd, lastNameOf(dataFile).c_str(), &item, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISDIR(item.st_mode)) {
        return applyAttributes(dataFile, *bytes);
    }
    return holdEarlyAttributes(entry, dataFile, std::move(*bytes));
}

bool UnzipHandler::Extraction::holdEarlyAttributes(const Entry& entry, const std::string& dataFile,
                                                   std::string bytes) {
    const auto earlier = earlyAttributes_.find(dataFile);
    const uint64_t held =
        earlyAttributeBytes_ - (earlier == earlyAttributes_.end() ? 0 : earlier->second.size());
    if (held + bytes.size() > kEarlyAttributeBudget) {
        log_.error("Refusing more attribute files ahead of their items: %s", entry.name);
        handler_.noteRefusal(entry.name, "is one attribute file too many ahead of its item");
        return false;
    }
    earlyAttributeBytes_ = held + bytes.size();
    earlyAttributes_[dataFile] = std::move(bytes);
    return true;
}

bool UnzipHandler::Extraction::extractOrdinary(const Entry& entry, Writer writer) {
    if (!takesNoLinksPlace(entry.name, entry.isFolder)) return false;
    // A folder's entry names the folder itself: "d/".
    const FolderRef folder = entry.isFolder ? folderAt(entry.name) : folderHolding(entry.name);
    if (!folder) {
        log_.error("Failed to CreateFilePath: %s. %s", entry.outputPath, GetLastErrorString());
        return false;
    }
    if (entry.isFolder) {
        return setFolderMode(entry, *folder) && report(ZLibEvent::EntryDone, entry) != Action::Stop;
    }

    // A file that only this thread can read, or that cannot be read, comes after the files before it, as
    // their events do.
    const auto dataOffset = writer == Writer::Worker ? dataOffsetForWorkers(entry) : std::nullopt;
    if (!dataOffset && !finishFiles()) return false;
    std::string names = normalized(entry.name);
    awaitFile(names);
    if (isStopping()) return false;

    const Action answer = report(ZLibEvent::FileStarting, entry);
    if (answer == Action::Stop || answer == Action::Skip) return answer == Action::Skip;
    if (dataOffset) {
        writeLater(entry, folder, names, *dataOffset);
    } else if (!writeNow(entry, *folder)) {
        return false;
    }
    written_.insert(std::move(names));
    return true;
}

bool UnzipHandler::Extraction::writeNow(const Entry& entry, const Folder& folder) {
    const Progress progress{.written = [&](uint64_t bytes) { return reportWritten(bytes); },
                            .closed = [&] { report(ZLibEvent::EntryDone, entry); }};
    const auto read = [&](const EntryReader::Consumer& consume) { return readData(entry, consume); };
    return writeFile(entry, openForWriting(folder, lastNameOf(entry.name), entry.outputPath), read, progress);
}

void UnzipHandler::Extraction::writeLater(const Entry& entry, FolderRef folder, std::string names,
                                          uint64_t dataOffset) {
    if (!pool_)
        pool_ =
            std::make_unique<WritePool>(std::clamp(std::thread::hardware_concurrency(), 1u, kMostWorkers));
    while (pool_->outstanding() >= kMostOutstanding) {
        pump(true);
    }
    const FileJob& job = jobs_.emplace_back(FileJob{.entry = entry,
                                                    .folder = std::move(folder),
                                                    .fileName = lastNameOf(entry.name),
                                                    .names = std::move(names),
                                                    .dataOffset = dataOffset});
    const WritePool::Id id =
        pool_->submit([this, &job](EntryReader& reader, const WritePool::Report& report) {
            return writeJob(job, reader, report);
        });
    jobByName_.insert_or_assign(job.names, id);
}

// On a worker: nothing here touches what the extracting thread changes meanwhile.
bool UnzipHandler::Extraction::writeJob(const FileJob& job, EntryReader& reader,
                                        const WritePool::Report& report) {
    const Progress progress{
        .written = [&](uint64_t bytes) { return report(WritePool::Kind::Written, bytes); },
        .closed = [&] { report(WritePool::Kind::Closed, 0); }};
    const auto read = [&](const EntryReader::Consumer& consume) {
        return readAt(job.entry, job.dataOffset, reader, consume);
    };
    return writeFile(job.entry, openForWriting(*job.folder, job.fileName, job.entry.outputPath), read,
                     progress);
}

bool UnzipHandler::Extraction::writeFile(const Entry& entry, UniqueFd file, const Reading& read,
                                         const Progress& progress) {
    if (!file) return false;
    const DataRead came = read([&](std::string_view piece) {
        if (!platform::writeAll(file.get(), piece)) {
            handler_.noteSystemError();
            return false;
        }
        return progress.written(piece.size());
    });
    // An entry whose data never opened is not done: only an empty file stands for it.
    if (came == DataRead::Unopened) return false;

    const bool written = came == DataRead::Complete;
    const bool moded =
        !written || entry.mode == 0 || platform::setModeOfMade(file.get(), entry.mode & ALLPERMS);
    if (!moded) handler_.noteSystemError();
    const bool closed = file.close();
    if (!closed) handler_.noteSystemError();
    progress.closed();
    return written && moded && closed;
}

UnzipHandler::Extraction::DataRead UnzipHandler::Extraction::readData(const Entry& entry,
                                                                      const EntryReader::Consumer& consume) {
    const ArchiveEntry& source = *entry.source;
    if (!handler_.isReadable(source)) return DataRead::Unopened;
    if (source.isEncrypted()) return readThroughMinizip(entry, consume);
    const auto offset = contentOffsetOf(source);
    if (!offset) return unopened(entry);
    return readAt(entry, *offset, reader_, consume);
}

UnzipHandler::Extraction::DataRead UnzipHandler::Extraction::readAt(const Entry& entry, uint64_t offset,
                                                                    EntryReader& reader,
                                                                    const EntryReader::Consumer& consume) {
    switch (reader.read(handler_.archiveFile_.get(), *entry.source, offset, consume)) {
    case EntryReader::End::Complete:
        return DataRead::Complete;
    case EntryReader::End::Faulted:
        handler_.noteSystemError();
        return DataRead::Incomplete;
    case EntryReader::End::Damaged:
    case EntryReader::End::Declined:
        break;
    }
    return DataRead::Incomplete;
}

// For what only minizip can decrypt, on this thread alone.
UnzipHandler::Extraction::DataRead UnzipHandler::Extraction::readThroughMinizip(
    const Entry& entry, const EntryReader::Consumer& consume) {
    unzFile archive = handler_.archive_.get();
    if (!handler_.moveTo(*entry.source) || !handler_.openCurrentEntry()) return unopened(entry);
    std::vector<char> buffer(kChunkSize);
    uint64_t total = 0;
    int count = 0;
    // An archive that ends early fails the read as well, without an errno; one that goes on past the entry's
    // size is not written beyond it.
    const auto readChunk = [&] {
        errno = 0;
        count = unzReadCurrentFile(archive, buffer.data(), kChunkSize);
        if (count == UNZ_ERRNO && errno != 0) handler_.noteSystemError();
        return count > 0 && (total += count) <= entry.size;
    };
    while (readChunk() && consume({buffer.data(), static_cast<size_t>(count)})) {
    }
    // minizip checks the CRC on closing, but not for data that ended early.
    const bool complete = unzCloseCurrentFile(archive) == UNZ_OK && count == 0 && total == entry.size;
    return complete ? DataRead::Complete : DataRead::Incomplete;
}

UnzipHandler::Extraction::DataRead UnzipHandler::Extraction::unopened(const Entry& entry) const {
    log_.error("Failed to unzOpenCurrentFilePassword: %s", entry.outputPath);
    return DataRead::Unopened;
}

std::optional<uint64_t> UnzipHandler::Extraction::dataOffsetForWorkers(const Entry& entry) const {
    if (entry.source->isEncrypted()) return std::nullopt;
    return contentOffsetOf(*entry.source);
}

// A header that could not be read is the system's fault, not the archive's.
std::optional<uint64_t> UnzipHandler::Extraction::contentOffsetOf(const ArchiveEntry& source) const {
    errno = 0;
    const auto offset = source.contentOffset(handler_.archiveFile_.get());
    if (!offset && errno != 0) handler_.noteSystemError();
    return offset;
}

void UnzipHandler::Extraction::pump(bool wait) {
    if (!pool_) return;
    events_.clear();
    pool_->takeEvents(events_, wait);
    for (const WritePool::Event& event : events_) {
        FileJob& job = jobs_.at(event.job - firstJob_);
        switch (event.kind) {
        case WritePool::Kind::Written:
            if (!reportWritten(event.bytes)) fail();
            break;
        case WritePool::Kind::Closed:
            report(ZLibEvent::EntryDone, job.entry);
            break;
        case WritePool::Kind::Finished:
            if (!event.ok) fail();
            job.retired = true;
            if (const auto newest = jobByName_.find(job.names);
                newest != jobByName_.end() && newest->second == event.job) {
                jobByName_.erase(newest);
            }
            break;
        }
    }
    for (; !jobs_.empty() && jobs_.front().retired; ++firstJob_) {
        jobs_.pop_front();
    }
}

void UnzipHandler::Extraction::fail() {
    failed_ = true;
    if (pool_) pool_->stop();
}

void UnzipHandler::Extraction::awaitFile(std::string_view names) {
    while (jobByName_.contains(names)) {
        pump(true);
    }
}

UnzipHandler::Extraction::FolderRef UnzipHandler::Extraction::folderAt(std::string_view path,
                                                                       Missing missing) {
    normalizeInto(path, folderNames_);
    if (folderNames_.empty()) return destination_;
    if (openFolder_ && folderNames_ == openFolderPath_) return openFolder_;

    // A file of an entry before, that a worker writes where one of these folders would be, comes first, as it
    // would in the entries' order.
    for (size_t slash = folderNames_.find('/');; slash = folderNames_.find('/', slash + 1)) {
        awaitFile(std::string_view(folderNames_).substr(0, slash));
        if (slash == folderNames_.npos) break;
    }
    openFolder_.reset();
    UniqueFd folder = platform::folderBelow(
        destination_->fd, folderNames_,
        [&](int parent, const std::string& name) { return enterFolder(parent, name, missing); });
    if (!folder) return nullptr;
    const int fd = folder.get();
    openFolder_ = std::make_shared<const Folder>(
        Folder{.owned = std::move(folder), .fd = fd, .place = platform::placeOfFolder(fd)});
    openFolderPath_ = folderNames_;
    return openFolder_;
}

// None may be a link, such as one of an earlier extraction.
UniqueFd UnzipHandler::Extraction::enterFolder(int parent, const std::string& name, Missing missing) {
    UniqueFd folder = platform::openRealFolder(parent, name);
    if (folder) return folder;
    if (errno == ELOOP) errno = ENOTDIR;
    if (errno != ENOENT || missing == Missing::Fail) return {};

    const auto attempt = [&] {
        if (!platform::createFolderIn(parent, name, kFolderMode) && errno != EEXIST) return false;
        folder = platform::openRealFolder(parent, name);
        return static_cast<bool>(folder);
    };
    const auto willRetry = [&](const std::string& error) {
        log_.trace("Failed to create directory: %s with code %s", name, error);
    };
    if (attemptRepeatedly(attempt, willRetry)) return folder;
    handler_.noteSystemError();
    log_.warn("Failed to create directory after %d retry attempts: %s with code %s", kFileSystemAttempts,
              name, GetLastErrorString());
    return {};
}

UniqueFd UnzipHandler::Extraction::openForWriting(const Folder& folder, const std::string& name,
                                                  const std::string& shownPath) {
    UniqueFd file;
    const auto tryOpen = [&] {
        file = platform::createFileIn(folder.fd, folder.place, name, DEFFILEMODE);
        return static_cast<bool>(file);
    };
    // What an earlier extraction left gives way, a link or a read-only file too: the file is always a new
    // one, so no link, hard or symbolic, leads the data elsewhere. Failing that, the opening's error stands.
    const auto attempt = [&] {
        if (tryOpen()) return true;
        const int error = errno;
        if (error == EEXIST && platform::removeFileIn(folder.fd, folder.place, name)) return tryOpen();
        errno = error;
        return false;
    };
    const auto willRetry = [&](const std::string& error) {
        log_.trace("Failed to open file : %s with code %s", shownPath, error);
    };
    if (!attemptRepeatedly(attempt, willRetry)) {
        handler_.noteSystemError();
        log_.warn("Cannot open file '%s' after all retries for writing: %s", shownPath, GetLastErrorString());
    }
    return file;
}

bool UnzipHandler::Extraction::setFolderMode(const Entry& entry, const Folder& folder) {
    if (entry.mode == 0) return true;
    // A folder that everyone may write keeps the sticky bit that keeps them from each other's names.
    const mode_t mode = entry.mode & (ACCESSPERMS | S_ISVTX);
    if (!platform::setModeOfMade(folder.fd, mode | S_IRWXU)) {
        handler_.noteSystemError();
        return false;
    }
    if ((mode & S_IRWXU) != S_IRWXU) closedFolders_[normalized(entry.name)] = mode;
    return true;
}

std::string UnzipHandler::Extraction::pathFor(std::string_view name) const {
    return shownAs_ + "/" + std::string(name);
}

Action UnzipHandler::Extraction::report(ZLibCBData event) const {
    event.userData = handler_.userData_;
    return handler_.callback_ ? handler_.callback_(&event) : Action::Continue;
}

Action UnzipHandler::Extraction::report(ZLibEvent event, const Entry& entry) const {
    return report({.eventCode = event,
                   .entryName = entry.name.c_str(),
                   .outputPath = entry.outputPath.c_str(),
                   .isDirectory = entry.isFolder});
}

bool UnzipHandler::Extraction::reportWritten(uint64_t bytes) const {
    for (uint64_t left = bytes; left > 0;) {
        const auto piece = static_cast<uint32_t>(std::min<uint64_t>(left, kChunkSize));
        left -= piece;
        if (report({.eventCode = ZLibEvent::DataWritten, .bytesWritten = piece}) != Action::Continue) {
            return false;
        }
    }
    return true;
}
