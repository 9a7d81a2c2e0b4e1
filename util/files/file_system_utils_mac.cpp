#include "util/files/file_system_utils_mac.h"

#include "platform/alias_record.h"
#include "platform/applications.h"
#include "platform/file_attributes.h"
#include "platform/file_copy.h"
#include "platform/file_tree.h"
#include "platform/item_changes.h"
#include "platform/places.h"
#include "util/files/file_system_utils.h"
#include "util/files/mac_utils.h"
#include "util/files/out_parameter.h"

namespace FileSystemUtilsMac {
namespace {

using FileSystemUtils::LogLevel;
using FileSystemUtils::LogMessage;
using platform::FileStatus;

// A link answers absent.
platform::Answer<FileStatus> statusUnlessLink(const FileSystemPath& path) {
    auto status = platform::linkStatus(path.AsNative());
    return status.isPresent() && S_ISLNK(status->st_mode) ? platform::Answer<FileStatus>::absent() : status;
}

platform::Permissions permissionsFor(bool applyPermissions) {
    return applyPermissions ? platform::Permissions::FromParent : platform::Permissions::Default;
}

bool isPresentForAlias(const FileSystemPath& path) {
    if (platform::fileStatus(path.AsNative()).isPresent()) return true;
    LogMessage(LogLevel::Error, "Failed FSPathMakeRef: %s. Error: %d", path.AsNative().c_str(), errno);
    return false;
}

platform::DisplayFlags toDisplayFlags(unsigned long attributes) {
    return (attributes & kDisplayInvisible ? platform::kFlagInvisible : 0) |
           (attributes & kDisplayCustomIcon ? platform::kFlagCustomIcon : 0);
}

unsigned long toAttributes(platform::DisplayFlags flags) {
    return (flags & platform::kFlagInvisible ? kDisplayInvisible : 0) |
           (flags & platform::kFlagCustomIcon ? kDisplayCustomIcon : 0);
}

}  // namespace

bool IsRegularFile(const FileSystemPath& path, bool& isRegular) {
    return storeIn(isRegular, platform::linkStatus(path.AsNative()),
                   [](const FileStatus& status) { return S_ISREG(status.st_mode); });
}

bool IsSymlink(const FileSystemPath& path, bool& isLink) {
    return storeIn(isLink, platform::linkStatus(path.AsNative()),
                   [](const FileStatus& status) { return S_ISLNK(status.st_mode); });
}

bool GetDataLength(const FileSystemPath& path, unsigned long long& bytes) {
    const auto status = platform::linkStatus(path.AsNative());
    return status.isPresent() && S_ISREG(status->st_mode) && storeIn(bytes, status, &FileStatus::st_size);
}

bool GetMode(const FileSystemPath& path, unsigned short& mode) {
    return storeIn(mode, statusUnlessLink(path),
                   [](const FileStatus& status) { return status.st_mode & ALLPERMS; });
}

bool SetMode(const FileSystemPath& path, unsigned short mode) {
    const auto item = platform::openToChange(path.AsNative());
    return item && platform::setMode(*item, mode);
}

bool GetOwnerGroup(const FileSystemPath& path, unsigned& owner, unsigned& group) {
    const auto status = statusUnlessLink(path);
    return storeIn(owner, status, &FileStatus::st_uid) && storeIn(group, status, &FileStatus::st_gid);
}

bool SetOwnerGroup(const FileSystemPath& path, unsigned owner, unsigned group) {
    return platform::changeOwner(path.AsNative(), owner, group);
}

bool SetFileOwnerWithParent(const FileSystemPath& path, bool recursive) {
    unsigned owner = 0;
    unsigned group = 0;
    if (!GetOwnerGroup(path.Parent(), owner, group) || !SetOwnerGroup(path, owner, group)) return false;
    if (recursive) platform::changeOwnerBelow(path.AsNative(), owner, group);
    return true;
}

bool HandOverBeforeMove(const FileSystemPath& source, const FileSystemPath& destination, bool recursive) {
    FileSystemPath holder = destination.Parent();
    auto status = statusUnlessLink(holder);
    while (status.isAbsent() && holder.Parent().AsNative() != holder.AsNative()) {
        holder = holder.Parent();
        status = statusUnlessLink(holder);
    }
    if (!status.isPresent()) {
        errno = status.whyNotPresent();
        return false;
    }

    // In a folder that others may write, such as the shared one, what goes in is the console user's.
    const platform::Place place = platform::placeOf(*status);
    if (place.refused()) return false;
    const uid_t owner = place.user ? place.user->uid : status->st_uid;
    const gid_t group = place.user ? place.user->gid : status->st_gid;
    if (recursive) platform::changeOwnerBelow(source.AsNative(), owner, group);
    return SetOwnerGroup(source, owner, group);
}

bool UnlockPathObject(const FileSystemPath&) {
    return true;
}

bool CreateDirectory(const FileSystemPath& path, unsigned short mode, bool applyPermissions) {
    return platform::createFolder(path.AsNative(), mode, permissionsFor(applyPermissions));
}

bool CreateDirectoryPath(const FileSystemPath& path, unsigned short mode, bool applyPermissions) {
    return platform::createFolders(path.AsNative(), mode, permissionsFor(applyPermissions));
}

bool DeleteDirectory(const FileSystemPath& path) {
    return FileSystemUtils::DeleteDirectory(path);
}

bool GetSymlinkDestination(const FileSystemPath& path, std::string& target) {
    return storeIn(target, platform::linkText(path.AsNative()));
}

bool CreateSymlink(const FileSystemPath& path, const std::string& target) {
    return platform::createLink(target, path.AsNative());
}

bool IsMacAlias(const FileSystemPath& path, bool& isAlias) {
    return IsSymlink(path, isAlias);
}

bool CreateMacAlias(const FileSystemPath& alias, const FileSystemPath& target,
                    const FileSystemPath* iconSource) {
    if (!isPresentForAlias(alias.Parent()) || !isPresentForAlias(target)) return false;
    if (iconSource && !isPresentForAlias(*iconSource)) return false;
    if (!MacUtils::CreateAlias(target.AsNative(), alias.AsNative())) {
        LogMessage(LogLevel::Error, "2. Failed FSCreateResFile. Error: %d", errno);
        return false;
    }
    MacUtils::RefreshInFinder(target.AsNative());
    return true;
}

bool RetargetMacAlias(const FileSystemPath& alias, const FileSystemPath& target) {
    bool isAlias = false;
    return IsMacAlias(alias, isAlias) && isAlias &&
           MacUtils::CreateAlias(target.AsNative(), alias.AsNative());
}

bool GetMacAliasTarget(const FileSystemPath& alias, FileSystemPath& target) {
    bool isAlias = false;
    return IsMacAlias(alias, isAlias) && isAlias &&
           storeIn(target, platform::realPath(alias.AsNative()), &FileSystemPath::PathFromNative);
}

bool GetMacAliasDataForPath(const FileSystemPath& path, std::vector<unsigned char>& record) {
    const auto bytes = platform::makeAliasRecord(path.AsNative());
    if (bytes) record.assign(bytes->begin(), bytes->end());
    return bytes.has_value();
}

bool ResolveMacAliasDataToPath(const std::vector<unsigned char>& record, FileSystemPath& path) {
    return storeIn(path, platform::resolveAliasRecord(std::string(record.begin(), record.end())));
}

bool GetDisplayAttributes(const FileSystemPath& path, unsigned long& attributes) {
    return storeIn(attributes, platform::displayFlags(path.AsNative()), toAttributes);
}

bool SetDisplayAttributes(const FileSystemPath& path, unsigned long values, unsigned long mask) {
    return platform::changeDisplayFlags(path.AsNative(), toDisplayFlags(values), toDisplayFlags(mask));
}

bool RegisterApplication(const FileSystemPath& bundle) {
    const bool registered = platform::registerApplication(bundle.AsNative());
    MacUtils::RefreshInFinder(bundle.AsNative());
    return registered;
}

}  // namespace FileSystemUtilsMac
