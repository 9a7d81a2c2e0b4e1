#include "util/files/mac_utils.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <tuple>

#include "platform/applications.h"
#include "platform/file_attributes.h"
#include "platform/file_copy.h"
#include "platform/file_tree.h"
#include "platform/io.h"
#include "platform/unicode.h"
#include "platform/users.h"
#include "platform/volumes.h"
#include "util/files/out_parameter.h"
#include "util/text/string_utils.h"

namespace MacUtils {
namespace {

constexpr auto kPackageExtensions =
    std::to_array<std::string_view>({".app", ".bundle", ".framework", ".plugin"});

uint32_t fourCharacterCode(const std::optional<std::string>& text) {
    uint32_t code = 0;
    for (const unsigned char byte : text && text->size() == sizeof code ? *text : "????") {
        code = code << 8 | byte;
    }
    return code;
}

std::optional<platform::Volume> removableVolumeOf(const std::string& path) {
    const auto real = platform::realPath(path);
    const auto volume = real.isPresent() ? platform::volumeOf(*real) : std::nullopt;
    const auto mount = volume ? platform::mountOf(*volume) : std::nullopt;
    return mount && mount->removable ? volume : std::nullopt;
}

bool isHomeOfItsOwner(const std::string& path) {
    const auto status = platform::linkStatus(path);
    const auto owner = status.isPresent() ? platform::userWithId(status->st_uid) : std::nullopt;
    return owner && owner->home == path;
}

}  // namespace

std::u16string UTF8StdStringCreateCFStringRef(const std::string& text) {
    if (auto units = platform::toUtf16(text)) return std::move(*units);
    throw std::runtime_error("Unable to convert std::string to CFString.");
}

std::string CFStringRefToUTF8StdString(const std::u16string& text) {
    if (auto bytes = platform::toUtf8(text)) return std::move(*bytes);
    throw std::runtime_error("Unable to get length of CFStringRef in conversion to std::string");
}

std::vector<char16_t> UTF8StringToVectorUniChar(const std::string& text) {
    const std::u16string units = UTF8StdStringCreateCFStringRef(text);
    return {units.begin(), units.end()};
}

bool ConvertPOSIXNameToHFSName(const std::string& name, std::string& result) {
    result = StringUtils::StringFindAndReplace(name, ":", "/");
    return true;
}

bool ReadPropertyListFile(const std::string& path, platform::PropertyList& list) {
    return storeIn(list, platform::PropertyList::read(path));
}

bool WritePropertyListFile(const std::string& path, const platform::PropertyList& list) {
    const auto xml = list.toXml();
    return xml && platform::writeFileAtomically(path, *xml);
}

bool IsFilePackageAtPath(const std::string& path) {
    const std::string extension = StringUtils::ToLower(platform::extensionOf(platform::nameOf(path)));
    return platform::isFolder(path).isPresent() &&
           (std::ranges::count(kPackageExtensions, extension) || platform::bundleInfo(path));
}

bool GetPackageInfo(const std::string& path, uint32_t& type, uint32_t& creator) {
    const auto info = platform::bundleInfo(path);
    if (!info) return false;
    type = fourCharacterCode(info->stringAt("CFBundlePackageType"));
    creator = fourCharacterCode(info->stringAt("CFBundleSignature"));
    return true;
}

bool StdStringFindFolder(platform::FolderDomain domain, platform::FolderType type, bool create,
                         std::string& path) {
    using enum platform::IfMissing;
    return storeIn(path, platform::findFolder(domain, type, create ? Create : Fail));
}

bool IsPathOnRemovableMedia(const std::string& path) {
    return removableVolumeOf(path) && !isHomeOfItsOwner(path);
}

bool IsPathWritable(const std::string& path) {
    const auto volume = platform::volumeStatus(path);
    return volume && volume->writable;
}

bool EjectRemovableMedia(const std::string& path) {
    const auto volume = removableVolumeOf(path);
    // The caller is told nothing of the outcome, as the interface says.
    if (volume && platform::realPath(path).presentOnly() == volume->mountPoint) {
        std::ignore = platform::unmount(*volume);
    }
    return true;
}

bool CopyFile(const std::string& source, const std::string& target) {
    return platform::copyItem(source, target);
}

bool CopyDirectory(const std::string& source, const std::string& target, std::string& error,
                   bool intoFolder) {
    if (source.empty() || target.empty()) return false;
    const std::string copy = intoFolder ? platform::joinPath(target, platform::nameOf(source)) : target;
    const bool copied = platform::replaceWithCopy(source, copy);
    error = copied ? "" : platform::errorText(errno);
    return copied;
}

bool CreateAlias(const std::string& target, const std::string& alias) {
    const auto real = platform::realPath(target);
    if (!real.isPresent()) {
        errno = real.whyNotPresent();
        return false;
    }
    const auto status = platform::fileStatus(*real);
    if (!status.isPresent()) {
        errno = status.whyNotPresent();
        return false;
    }

    // An alias in the place of its own target would destroy it.
    const auto old = platform::linkStatus(alias);
    if (!old.isKnown() || (old.isPresent() && platform::isSameItem(*old, *status))) {
        errno = old.isKnown() ? EEXIST : old.fault();
        return false;
    }
    return platform::replaceWithLink(alias, *real);
}

int CreateAliasWithFinder(const std::string& target, const std::string& folder, const std::string& name) {
    if (folder.empty() || name.find('/') != name.npos) return EINVAL;
    const auto real = platform::realPath(target);
    if (!real.isPresent()) return real.whyNotPresent();
    return platform::createLink(*real, platform::joinPath(folder, name)) ? 0 : errno;
}

bool SetIconForPath(const std::string& path, const std::string& iconFile) {
    return platform::setCustomIcon(path, iconFile);
}

bool RefreshInFinder(const std::string& path) {
    return platform::announceChange(path);
}

}  // namespace MacUtils
