#include "download/engine/file_access.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <limits>
#include <optional>

#include "download/engine/engine_log.h"
#include "platform/disk_space.h"
#include "platform/file_tree.h"
#include "platform/io.h"
#include "platform/machine_faults.h"
#include "platform/plain_files.h"
#include "platform/users.h"
#include "platform/volumes.h"

namespace dav {
namespace {

constexpr mode_t kFileMode = 0644;
constexpr mode_t kFolderMode = 0755;
constexpr uint64_t kNoQuota = std::numeric_limits<uint64_t>::max();

thread_local int lastError = 0;

// The code of a fault that the machine's one table knows, as the rest of the library tells it.
std::optional<int> machineFaultCode(int error) {
    lastError = error;
    const std::optional<platform::MachineFault> fault = platform::machineFaultOf(error);
    if (!fault) return std::nullopt;
    switch (*fault) {
    case platform::MachineFault::DiskFull:
        return file_error::kDiskFull;
    case platform::MachineFault::Closed:
        return file_error::kAccessDenied;
    case platform::MachineFault::FailingDisk:
    case platform::MachineFault::OutOfMemory:
        break;
    }
    return file_error::kOther;
}

}  // namespace

int lastFileSystemError() {
    return lastError;
}

int pathErrorCode(int error) {
    if (const std::optional<int> code = machineFaultCode(error)) return *code;
    if (error == EPERM) return file_error::kNoPermission;
    if (error == ENAMETOOLONG || error == ENOTDIR || error == EINVAL) return file_error::kInvalidPath;
    return error;
}

namespace {

// For a failure to get at a file's content, with its reason in errno.
int getFileErrorCode(const std::string& path, uint64_t neededBytes = 0) {
    if (const std::optional<int> code = machineFaultCode(errno)) return *code;
    const std::string folder = platform::parentOf(path);
    if (platform::isFolder(folder).isPresent() && !hasEnoughDiskSpace(folder, neededBytes)) {
        return file_error::kDiskFull;
    }
    kLog.trace("some exception has come");
    return file_error::kOther;
}

// The bytes that the user may still take, or nothing if that cannot be told.
std::optional<uint64_t> util_GetQuotaSize(const std::string& path) {
    if (geteuid() == platform::kRootUser || getuid() == platform::kRootUser) return kNoQuota;

    platform::Quota quota;
    if (!platform::readUserQuota(path, quota)) {
        const int error = errno;
        kLog.error(
            "Error util_GetQuotaSize got error (%d) while querying quota information. Errorno (%d). error "
            "msg -- %s",
            -1, error, platform::errorText(error));
        return std::nullopt;
    }
    if (!quota.enabled) return kNoQuota;
    kLog.trace("isQutoaEnabled %d userID %d ", quota.enabled, geteuid());
    kLog.trace("dqb_bsoftlimit (%llu) ?", quota.softLimit);
    kLog.trace("dqb_bhardlimit (%llu) ?", quota.hardLimit);
    kLog.trace("dqb_curbytes (%llu) ?", quota.used);

    const uint64_t limit = quota.softLimit != 0 ? quota.softLimit : quota.hardLimit;
    if (limit == 0) {
        kLog.trace(
            "Note there is Quota on system and not configured or zero quotaLimit specified for this user. "
            "Treating as quota not enabled.");
        return kNoQuota;
    }
    const uint64_t available = limit - std::min(limit, quota.used);
    kLog.trace("outAvailableQuotaSize (%llu) ?", available);
    return available;
}

}  // namespace

bool FileHandler::open(const std::string& path, int& code) {
    path_ = path;
    file_ = platform::openPlainFile(path, O_RDWR);
    if (file_) return true;
    code = getFileErrorCode(path);
    kLog.error("file does't exist at %s", path);
    return false;
}

bool FileHandler::create(const std::string& path, uint64_t length, int& code) {
    path_ = path;
    file_ = platform::createFile(path, kFileMode);
    if (!file_) {
        const int error = errno;
        kLog.error("Error creating local file. Error code: %d - message: %s", error,
                   platform::errorText(error));
        code = machineFaultCode(error).value_or(error);
        return false;
    }
    return setFileLength(length, code);
}

bool FileHandler::setFileLength(uint64_t length, int& code) {
    if (platform::setLengthAndReserve(file_.get(), length)) return true;
    code = getFileErrorCode(path_, length);
    file_ = {};
    int ignored = 0;
    deleteFile(path_, ignored);
    return false;
}

std::optional<uint64_t> FileHandler::length() const {
    struct stat status {};
    if (!isUsable() || fstat(file_.get(), &status) != 0) return std::nullopt;
    return static_cast<uint64_t>(status.st_size);
}

bool FileHandler::isAt(const std::string& path) const {
    return isOpen() && platform::stillNames(path, file_.get());
}

bool FileHandler::close(int& code) {
    if (file_.close()) return true;
    code = getFileErrorCode(path_);
    return false;
}

bool FileHandler::write(uint64_t offset, std::string_view bytes, int& code) const {
    if (isUsable() && platform::writeAllAt(file_.get(), bytes, static_cast<off_t>(offset))) return true;
    code = getFileErrorCode(path_);
    return false;
}

bool FileHandler::truncate(uint64_t length, int& code) const {
    const auto cut = [&] { return ftruncate(file_.get(), static_cast<off_t>(length)); };
    if (isUsable() && platform::retryOnInterrupt(cut) == 0) return true;
    code = getFileErrorCode(path_);
    return false;
}

bool FileHandler::read(uint64_t offset, std::span<char> buffer) const {
    return isUsable() &&
           platform::readUpToAt(file_.get(), buffer, static_cast<off_t>(offset)) == buffer.size();
}

std::optional<std::string> FileHandler::readUpTo(uint64_t offset, size_t limit) const {
    if (!isUsable()) return std::nullopt;
    std::string bytes(limit, '\0');
    const std::optional<size_t> count = platform::readUpToAt(file_.get(), bytes, static_cast<off_t>(offset));
    if (!count) return std::nullopt;
    bytes.resize(*count);
    return bytes;
}

bool FileHandler::isUsable() const {
    if (isOpen()) return true;
    kLog.warn("file handler not initialized");
    errno = EBADF;
    return false;
}

bool deleteFile(const std::string& path, int& code) {
    kLog.trace("deleteFile : going to delete filePath - %s", path);
    const auto status = platform::linkStatus(path);
    if (status.isAbsent()) {
        kLog.trace("File does not exist!");
        return true;
    }
    if (!status.isKnown()) {
        kLog.error("%s: %s", path, platform::errorText(status.fault()));
        code = pathErrorCode(status.fault());
        return false;
    }
    if (platform::removeFile(path) || errno == ENOENT) return true;
    const int error = errno;
    kLog.error("%s: %s", path, platform::errorText(error));
    code = pathErrorCode(error);
    return false;
}

bool renameFile(const std::string& newPath, const std::string& oldPath, int& code) {
    if (platform::renameWithoutReplacing(oldPath, newPath)) return true;
    code = pathErrorCode(errno);
    kLog.error("Failed to rename the file from %s to %s. Error is %d and error domain is %s", oldPath,
               newPath, code, "POSIX");
    return false;
}

bool replaceFile(const std::string& newPath, const std::string& oldPath, int& code) {
    const platform::UniqueFd file = platform::openPlainFile(oldPath, O_RDONLY);
    if (file && platform::retryOnInterrupt([&] { return fdatasync(file.get()); }) == 0 &&
        platform::renameReplacing(oldPath, newPath)) {
        return true;
    }
    code = pathErrorCode(errno);
    kLog.error("Failed to put the file %s in the place of %s. Error is %d", oldPath, newPath, code);
    return false;
}

platform::Presence fileExists(const std::string& path) {
    const auto status = platform::linkStatus(path);
    if (status.isAbsent()) kLog.trace("File does not exist at %s", path);
    return platform::presenceOf(status);
}

platform::Presence directoryExists(const std::string& path) {
    const auto status = platform::fileStatus(path);
    if (!status.isPresent()) kLog.trace("Unable to detect directory existence for %s", path);
    return platform::presenceOf(status);
}

bool createDirectory(const std::string& path, int& code) {
    if (platform::createFolders(path, kFolderMode, platform::Permissions::Default)) return true;
    code = pathErrorCode(errno);
    return false;
}

bool hasEnoughDiskSpace(const std::string& path, uint64_t neededBytes) {
    const std::optional<uint64_t> quota = util_GetQuotaSize(path);
    if (!quota) {
        kLog.error("Error util_GetQuotaSize got error.");
        return false;
    }
    if (*quota != kNoQuota) kLog.trace("availableQuotaSize ... %llu", *quota);

    const uint64_t free = platform::volumeStatus(path).value_or(platform::VolumeStatus{}).available;
    kLog.trace("freeDiskSpace ... %llu", free);
    return neededBytes < std::min(*quota, free);
}

std::optional<uint64_t> parseUnsignedDecimal(std::string_view text) {
    uint64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (!text.empty() && (error != std::errc() || stop != end)) return std::nullopt;
    return value;
}

}  // namespace dav
