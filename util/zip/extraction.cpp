#include "util/zip/extraction.h"

#include <fcntl.h>
#include <minizip/unzip.h>
#include <sys/stat.h>

#include <cstdlib>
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

constexpr size_t kChunkSize = 64 * 1024;
constexpr size_t kMaxDataFilePath = 1023;
constexpr std::string_view kAttributeFolder = "__MACOSX/";
constexpr std::string_view kAttributePrefix = "._";

// What the attribute files that came before their items may hold in memory together.
constexpr uint64_t kEarlyAttributeBudget = uint64_t{64} << 20;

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

// The names of a path less empty ones and ".", which change nothing: "a/b" for "./a//b/".
std::string normalized(std::string_view path) {
    std::string names;
    while (!path.empty()) {
        const std::string_view name = path.substr(0, path.find('/'));
        if (!name.empty() && name != ".") names.append(names.empty() ? "" : "/").append(name);
        path.remove_prefix(std::min(path.size(), name.size() + 1));
    }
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
      destination_(destination),
      shownAs_(std::move(shownAs)),
      dropFolders_(dropFolders),
      mode_(mode),
      buffer_(kChunkSize) {
    if (shownAs_.ends_with('/')) shownAs_.pop_back();
}

UnzipHandler::Extraction::~Extraction() {
    // Too late to fail the extraction: a folder left open to its owner is said in the log.
    for (const auto& [path, mode] : closedFolders_) {
        const int folder = folderAt(path, Missing::Fail);
        if (folder < 0 || !platform::setModeOfMade(folder, mode)) {
            log_.warn("Failed to close the folder '%s' to mode %o: %s", pathFor(path), mode,
                      GetLastErrorString());
        }
    }
}

bool UnzipHandler::Extraction::extractCurrentEntry() {
    UZ_FileInfo info;
    if (!handler_.getFileInfo(info) || info.isNameCut) return false;

    Entry entry;
    entry.name = dropFolders_ ? info.fileName.substr(info.fileName.rfind('/') + 1) : info.fileName;
    entry.outputPath = pathFor(entry.name);
    entry.mode = isAllOnes(mode_) ? info.mode : static_cast<mode_t>(mode_);
    entry.size = info.uncompressedSize;
    entry.isFolder = info.isFolder;

    const bool isAttributeFile = !S_ISLNK(info.mode) && entry.name.starts_with(kAttributeFolder);
    if (climbsOut(entry.name) || (isAttributeFile && climbsOut(describedName(entry.name).value_or("")))) {
        log_.error("Refusing an entry that would leave the destination: %s", entry.name);
        return false;
    }
    if (S_ISLNK(info.mode)) return noteLink(entry);
    return isAttributeFile ? extractAttributeFile(std::move(entry)) : extractOrdinary(entry);
}

bool UnzipHandler::Extraction::makeLinks() {
    for (const auto& [path, link] : links_) {
        const int folder = folderHolding(path);
        if (folder < 0 || !makeLink(folder, path, link)) return false;
        if (report(ZLibEvent::EntryDone, {.name = link.entryName, .outputPath = pathFor(path)}) ==
            Action::Stop) {
            return false;
        }
    }
    return true;
}

bool UnzipHandler::Extraction::applyEarlyAttributes() {
    for (const auto& [path, bytes] : earlyAttributes_) {
        const int folder = folderHolding(path);
        if (folder < 0) return false;
        const UniqueFd created = platform::createFileIn(folder, lastNameOf(path), DEFFILEMODE);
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
bool UnzipHandler::Extraction::makeLink(int folder, const std::string& path, const Link& link) {
    const std::string name = lastNameOf(path);
    if (platform::createLinkIn(folder, name, link.target)) return true;
    if (errno == EEXIST) {
        struct stat item {};
        if (fstatat(folder, name.c_str(), &item, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(item.st_mode)) {
            log_.error("Refusing a link in the place of a folder: %s", link.entryName);
            return false;
        }
        if ((platform::removeFileIn(folder, name) || errno == ENOENT) &&
            platform::createLinkIn(folder, name, link.target)) {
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
    const std::string name = normalized(entryName);
    for (size_t slash = name.find('/'); slash != name.npos; slash = name.find('/', slash + 1)) {
        if (links_.contains(name.substr(0, slash))) {
            log_.error("Refusing an entry below a link of the same archive: %s", entryName);
            return false;
        }
    }
    const auto link = links_.find(name);
    if (link == links_.end()) return true;
    if (isFolder) {
        log_.error("Refusing a folder in the place of a link of the same archive: %s", entryName);
        return false;
    }
    links_.erase(link);
    return true;
}

// A link takes no attributes; the bytes are judged all the same.
bool UnzipHandler::Extraction::applyAttributes(const std::string& path, std::string_view bytes) {
    const int folder = folderHolding(path);
    auto item = folder < 0 ? std::nullopt : platform::openItselfAt(folder, lastNameOf(path), O_PATH);
    if (item && S_ISLNK(item->status.st_mode)) item.reset();
    return platform::applyAttributeFile(bytes, item);
}

bool UnzipHandler::Extraction::noteLink(const Entry& entry) {
    if (!takesNoLinksPlace(parentOf(entry.name), true)) return false;
    if (folderHolding(entry.name) < 0) {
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
        const bool extracted = extractOrdinary(entry);
        if (!extracted || entry.isFolder) return extracted;
        const int folder = folderHolding(entry.name);
        if (folder >= 0 && (platform::removeFileIn(folder, lastNameOf(entry.name)) || errno == ENOENT)) {
            return true;
        }
        handler_.noteSystemError();
        return false;
    }

    const std::string& dataFile = *described;
    if (pathFor(dataFile).size() > kMaxDataFilePath || !takesNoLinksPlace(parentOf(dataFile), true) ||
        folderHolding(dataFile) < 0) {
        return false;
    }
    if (entry.size > platform::kLargestAttributeFile) {
        log_.error("Refusing an attribute file of %llu bytes: %s",
                   static_cast<unsigned long long>(entry.size), entry.name);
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
    if (!writeFile(entry, UniqueFd(fcntl(file.get(), F_DUPFD_CLOEXEC, 0)))) return false;

    lseek(file.get(), 0, SEEK_SET);
    auto bytes = platform::readToEnd(file.get());
    if (!bytes) return false;
    // A file that an earlier run left is replaced when its entry comes, and its attributes with it; a
    // folder stays.
    struct stat item {};
    const int folder = folderHolding(dataFile);
    const bool stays = written_.contains(normalized(dataFile)) ||
                       (fstatat(folder, lastNameOf(dataFile).c_str(), &item, AT_SYMLINK_NOFOLLOW) == 0 &&
                        S_ISDIR(item.st_mode));
    if (stays) return applyAttributes(dataFile, *bytes);
    return holdEarlyAttributes(entry, dataFile, std::move(*bytes));
}

bool UnzipHandler::Extraction::holdEarlyAttributes(const Entry& entry, const std::string& dataFile,
                                                   std::string bytes) {
    const auto earlier = earlyAttributes_.find(dataFile);
    const uint64_t held =
        earlyAttributeBytes_ - (earlier == earlyAttributes_.end() ? 0 : earlier->second.size());
    if (held + bytes.size() > kEarlyAttributeBudget) {
        log_.error("Refusing more attribute files ahead of their items: %s", entry.name);
        return false;
    }
    earlyAttributeBytes_ = held + bytes.size();
    earlyAttributes_[dataFile] = std::move(bytes);
    return true;
}

bool UnzipHandler::Extraction::extractOrdinary(const Entry& entry) {
    if (!takesNoLinksPlace(entry.name, entry.isFolder)) return false;
    // A folder's entry names the folder itself: "d/".
    const int folder = entry.isFolder ? folderAt(entry.name) : folderHolding(entry.name);
    if (folder < 0) {
        log_.error("Failed to CreateFilePath: %s. %s", entry.outputPath, GetLastErrorString());
        return false;
    }
    if (entry.isFolder) {
        return setFolderMode(entry, folder) && report(ZLibEvent::EntryDone, entry) != Action::Stop;
    }

    const Action answer = report(ZLibEvent::FileStarting, entry);
    if (answer == Action::Stop || answer == Action::Skip) return answer == Action::Skip;
    if (!writeFile(entry, openForWriting(entry))) return false;
    written_.insert(normalized(entry.name));
    return true;
}

bool UnzipHandler::Extraction::writeFile(const Entry& entry, UniqueFd file) {
    if (!file) return false;
    const DataRead read = readData(entry, [&](std::string_view chunk) {
        if (!platform::writeAll(file.get(), chunk)) {
            handler_.noteSystemError();
            return false;
        }
        return report({.eventCode = ZLibEvent::DataWritten,
                       .bytesWritten = static_cast<uint32_t>(chunk.size())}) == Action::Continue;
    });
    // An entry whose data never opened is not done: only an empty file stands for it.
    if (read == DataRead::Unopened) return false;

    const bool written = read == DataRead::Complete;
    const bool moded =
        !written || entry.mode == 0 || platform::setModeOfMade(file.get(), entry.mode & ALLPERMS);
    if (!moded) handler_.noteSystemError();
    const bool closed = file.close();
    if (!closed) handler_.noteSystemError();
    report(ZLibEvent::EntryDone, entry);
    return written && moded && closed;
}

UnzipHandler::Extraction::DataRead UnzipHandler::Extraction::readData(
    const Entry& entry, const std::function<bool(std::string_view)>& consume) {
    if (!handler_.isCurrentEntryReadable()) return DataRead::Unopened;
    if (const auto large = handler_.currentZip64Entry()) {
        const int file = handler_.archiveFile_.get();
        const auto offset = large->contentOffset(file);
        if (!offset) return unopened(entry);
        return large->read(file, *offset, consume) ? DataRead::Complete : DataRead::Incomplete;
    }

    unzFile archive = handler_.archive_.get();
    if (!handler_.openCurrentEntry()) return unopened(entry);
    uint64_t total = 0;
    int count = 0;
    // An archive that ends early fails the read as well, without an errno.
    const auto readChunk = [&] {
        errno = 0;
        count = unzReadCurrentFile(archive, buffer_.data(), kChunkSize);
        if (count == UNZ_ERRNO && errno != 0) handler_.noteSystemError();
        return count > 0;
    };
    while (readChunk() && consume({buffer_.data(), static_cast<size_t>(count)})) {
        total += count;
    }
    // minizip checks the CRC on closing, but not for data that ended early.
    const bool complete = unzCloseCurrentFile(archive) == UNZ_OK && count == 0 && total == entry.size;
    return complete ? DataRead::Complete : DataRead::Incomplete;
}

UnzipHandler::Extraction::DataRead UnzipHandler::Extraction::unopened(const Entry& entry) const {
    log_.error("Failed to unzOpenCurrentFilePassword: %s", entry.outputPath);
    return DataRead::Unopened;
}

int UnzipHandler::Extraction::folderAt(std::string_view path, Missing missing) {
    const std::string names = normalized(path);
    if (names.empty()) return destination_;
    if (openFolder_ && names == openFolderPath_) return openFolder_.get();

    openFolder_ = {};
    UniqueFd folder = platform::folderBelow(destination_, names, [&](int parent, const std::string& name) {
        return enterFolder(parent, name, missing);
    });
    if (!folder) return -1;
    openFolderPath_ = names;
    openFolder_ = std::move(folder);
    return openFolder_.get();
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

UniqueFd UnzipHandler::Extraction::openForWriting(const Entry& entry) {
    const int folder = folderHolding(entry.name);
    const std::string name = lastNameOf(entry.name);
    UniqueFd file;
    const auto tryOpen = [&] {
        file = platform::createFileIn(folder, name, DEFFILEMODE);
        return static_cast<bool>(file);
    };
    // What an earlier extraction left gives way, a link or a read-only file too: the file is always a new
    // one, so no link, hard or symbolic, leads the data elsewhere. Failing that, the opening's error stands.
    const auto attempt = [&] {
        if (tryOpen()) return true;
        const int error = errno;
        if (error == EEXIST && platform::removeFileIn(folder, name)) return tryOpen();
        errno = error;
        return false;
    };
    const auto willRetry = [&](const std::string& error) {
        log_.trace("Failed to open file : %s with code %s", entry.outputPath, error);
    };
    if (!attemptRepeatedly(attempt, willRetry)) {
        handler_.noteSystemError();
        log_.warn("Cannot open file '%s' after all retries for writing: %s", entry.outputPath,
                  GetLastErrorString());
    }
    return file;
}

bool UnzipHandler::Extraction::setFolderMode(const Entry& entry, int folder) {
    if (entry.mode == 0) return true;
    // A folder that everyone may write keeps the sticky bit that keeps them from each other's names.
    const mode_t mode = entry.mode & (ACCESSPERMS | S_ISVTX);
    if (!platform::setModeOfMade(folder, mode | S_IRWXU)) {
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
