#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include "platform/applications.h"
#include "platform/disk_image.h"
#include "platform/embedded_info.h"
#include "platform/file_attributes.h"
#include "platform/file_tree.h"
#include "platform/io.h"
#include "platform/item_changes.h"
#include "platform/opener.h"
#include "platform/property_list.h"
#include "util/files/file_utils.h"
#include "util/files/out_parameter.h"
#include "util/log/log_hook.h"

namespace IXELUtils::FileUtils {
namespace {

constexpr LogHook kLog("FileUtils");

std::optional<std::string> embeddedVersion(std::string_view library) {
    const auto bytes = platform::embeddedPropertyList(library);
    const auto info = bytes ? platform::PropertyList::parse(*bytes) : std::nullopt;
    return info ? info->stringAt("CFBundleVersion") : std::nullopt;
}

bool reportNoFolder(const std::string& path, ixel::AbstractLogger* logger) {
    kLog.to(logger).warn("Directory to open not present at location '%s'", path);
    return false;
}

bool requireFolder(const std::string& path, ixel::AbstractLogger* logger) {
    return platform::isFolder(path).isPresent() || reportNoFolder(path, logger);
}

// The folder itself: a link to one is no folder here, and what is checked is what changes.
bool changeFolderFlags(const std::string& path, platform::DisplayFlags values, ixel::AbstractLogger* logger) {
    const auto folder = platform::openToChange(path);
    if (!folder || !S_ISDIR(folder->status.st_mode)) return reportNoFolder(path, logger);
    return platform::changeDisplayFlags(*folder, values, platform::kFlagInvisible);
}

}  // namespace

bool MountDmgAtPath(const std::string& image, const std::string& mountPoint, std::string& mountedAt,
                    bool& mountedByThisCall, ixel::AbstractLogger* logger) {
    if (platform::attachDiskImage(image, mountPoint)) {
        mountedAt = mountPoint;
        mountedByThisCall = true;
        return true;
    }

    kLog.to(logger).error("NOTE Failed to mount the package dmg. checking if already mounted...");
    mountedAt = platform::mountPointOfDiskImage(image).value_or("");
    if (mountedAt.empty()) return false;
    mountedByThisCall = false;
    return true;
}

bool UnmountDmgAtPath(const std::string& mountPoint, ixel::AbstractLogger* logger) {
    if (platform::detachDiskImage(mountPoint)) return true;
    kLog.to(logger).error("Error Failed to unmount");
    return false;
}

bool GetDynamicLibraryVersion(const std::string& library, StringUtils::PackageVersion& version,
                              ixel::AbstractLogger* logger) {
    const LogHook log = kLog.to(logger);
    const platform::UniqueFd file = platform::openRegularFile(library);
    if (!file) {
        log.error("Error Failed open the dylib %s while getting its version", library);
        return false;
    }
    platform::FileStatus status;
    if (fstat(file.get(), &status) != 0) {
        log.error("Error Failed to fstat file '%s' while getting its version", library);
        return false;
    }
    const auto size = static_cast<size_t>(status.st_size);
    void* const bytes = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, file.get(), 0);
    if (bytes == MAP_FAILED) {
        log.error("Error Failed map the dylib %s while getting its version", library);
        return false;
    }
    const platform::ScopeGuard unmap([&] { munmap(bytes, size); });

    const auto text = embeddedVersion({static_cast<const char*>(bytes), size});
    if (!text) {
        log.error("Error Failed to get the dylib %s  version", library);
        return false;
    }
    StringUtils::GetPackageVersionFromPackageVersionString(*text, version);
    log.info("Version for the dylib %s successfully obtained", library);
    return true;
}

bool GetBundleExecutablePath(const std::string& bundle, std::string& executable) {
    return storeIn(executable, platform::bundleExecutable(bundle));
}

bool HideDirectoryAtPath(const std::string& folder, ixel::AbstractLogger* logger) {
    return changeFolderFlags(folder, platform::kFlagInvisible, logger);
}

bool UnHideDirectoryAtPath(const std::string& folder, ixel::AbstractLogger* logger) {
    return changeFolderFlags(folder, 0, logger);
}

bool OpenDirectoryAtPath(const std::string& folder, ixel::AbstractLogger* logger) {
    if (!requireFolder(folder, logger)) return false;
    const auto real = platform::realPath(folder);
    if (!real.isPresent()) return reportNoFolder(folder, logger);
    return platform::openWithDefaultHandler(*real);
}

}  // namespace IXELUtils::FileUtils
