#include "engine/core/utilities.h"

#include <cryptopp/sha.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <string_view>
#include <tuple>

#include "platform/addresses.h"
#include "platform/file_tree.h"
#include "platform/folders.h"
#include "platform/http.h"
#include "platform/places.h"
#include "platform/work_folder.h"
#include "platform/xml.h"
#include "util/files/file_system_volume.h"
#include "util/files/file_utils.h"
#include "util/text/string_utils.h"
#include "util/xml/xml_parser.h"

namespace NB {
namespace {

namespace FileUtils = IXELUtils::FileUtils;

// Work folders lie among those of other programs, and of engines under other roots, which may be running. The
// first group of the GUID tells them apart.
std::string workFolderPrefix() {
    return GetSHA1Hash(platform::topFolder()).substr(0, 8) + "-";
}

void deleteWorkFoldersIn(const platform::UniqueFd& folder) {
    // A sweep takes what it can list and remove; whatever stays is taken at the next one.
    std::vector<platform::FolderEntry> entries;
    if (folder) std::ignore = platform::readFolder(folder.get(), entries);

    const std::string prefix = workFolderPrefix();
    for (const auto& [name, isFolder] : entries) {
        if (!isFolder || !name.starts_with(prefix)) continue;
        platform::FileStatus status{};
        if (fstatat(folder.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
            status.st_uid == geteuid()) {
            std::ignore = platform::removeTreeAt(folder.get(), name);
        }
    }
}

}  // namespace

std::string NBUtilConvertErrorDetailToString(const NBErrorDetail& detail) {
    return "{" + detail.filePath + "," + detail.errorText + "," + detail.detailText + "}";
}

bool StringEndsWith(const std::string& text, const std::string& suffix, bool caseSensitive) {
    if (caseSensitive) return text.ends_with(suffix);
    return StringUtils::ToLower(text).ends_with(StringUtils::ToLower(suffix));
}

bool IsSafeFileName(const std::string& name) {
    return name.find('/') == name.npos && IsSafeRelativePath(name);
}

bool IsSafeRelativePath(const std::string& path) {
    // A backslash becomes a separator when a path is put into native form.
    const std::string enclosed = "/" + StringUtils::StringFindAndReplace(path, "\\", "/") + "/";
    return enclosed.find("/../") == enclosed.npos && enclosed.find('\0') == enclosed.npos;
}

std::string JoinPath(std::string folder, const std::string& name) {
    FileUtils::AppendPath(folder, name);
    return folder;
}

platform::Presence NBTAVUtilFolderExistsAtPath(const std::string& path) {
    return platform::isFolder(path);
}

std::string ExtractBaseFolderFor(const std::string& installDirectory) {
    FileSystemPath root;
    FileSystemVolume(FileSystemPath(installDirectory)).RootPath(root);
    return JoinPath(root.AsNative(), ".kelvoTemp");
}

std::string NBTAVUtilGetRandomDirectoryInTemp(const std::string& base) {
    std::string folder = base;
    if (folder.empty()) FileUtils::GetDirectoryPath(FileUtils::PathType::Temporary, folder);
    const std::string prefix = workFolderPrefix();
    return JoinPath(folder, StringUtils::GUIDString().replace(0, prefix.size(), prefix));
}

std::string CreatePrivateTempDirectory() {
    const std::string folder = NBTAVUtilGetRandomDirectoryInTemp();
    return platform::createFolder(folder, S_IRWXU, platform::Permissions::Default) ? folder : std::string();
}

void DeleteWorkFoldersIn(const std::string& base) {
    // Anyone may be able to write there, so no link is entered and nothing of another user's is touched.
    deleteWorkFoldersIn(platform::openRealFolder(AT_FDCWD, base));
}

void DeleteExtractFoldersFor(const std::string& installDirectory) {
    deleteWorkFoldersIn(platform::openWorkFolder(ExtractBaseFolderFor(installDirectory), false).fd);
}

void DeleteStaleTemporaryFilesIn(const std::string& path, std::chrono::system_clock::time_point before) {
    const platform::UniqueFd folder = platform::openRealFolder(AT_FDCWD, path);
    std::vector<platform::FolderEntry> entries;
    if (!folder || !platform::readFolder(folder.get(), entries)) return;

    const auto changed = [](const platform::FileStatus& status) {
        const auto since =
            std::chrono::seconds(status.st_ctim.tv_sec) + std::chrono::nanoseconds(status.st_ctim.tv_nsec);
        return std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(since));
    };
    // In her place the library stages with her rights, so what it left there is hers.
    const platform::Place place = platform::placeOfFolder(folder.get());
    const uid_t stager =
        place.kind == platform::PlaceKind::ConsoleUser && place.user ? place.user->uid : geteuid();
    for (const platform::FolderEntry& entry : entries) {
        if (!platform::isUnusedNameForm(entry.name)) continue;
        platform::FileStatus status{};
        if (fstatat(folder.get(), entry.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
            status.st_uid != stager || changed(status) >= before) {
            continue;
        }
        // What cannot be removed now is tried again at the next run.
        (void)platform::removeTreeAt(folder.get(), entry.name);
    }
}

void DeleteFolderIfPresent(const std::string& path) {
    if (NBTAVUtilFolderExistsAtPath(path).isPresent()) {
        // The removal logs what it could not remove; what stays is a folder of the library's own.
        std::ignore = FileUtils::DeleteDirectoryAtPath(path, true, nullptr, true);
    }
}

bool IsSameFile(const std::string& first, const std::string& second) {
    std::error_code missing;
    return std::filesystem::equivalent(first, second, missing);
}

bool NBTAVforceRenamePathToPath(const std::string& from, const std::string& to) {
    if (FileUtils::RenamePathToPath(from, to)) return true;
    if (!FileUtils::PathExists(from).isPresent() || IsSameFile(from, to)) return false;

    // Where the old item stays, the rename fails and says so.
    std::ignore = FileUtils::DeleteFileAtPath(to);
    return FileUtils::RenamePathToPath(from, to);
}

bool NBTAVGetAbsoluteFilePath(const std::string& path, std::string& resolved) {
    return !path.empty() && FileUtils::getAbsoluteFilePath(path, resolved);
}

std::string GetSHA1Hash(const std::string& text) {
    std::array<CryptoPP::byte, CryptoPP::SHA1::DIGESTSIZE> digest;
    CryptoPP::SHA1().CalculateDigest(digest.data(), reinterpret_cast<const CryptoPP::byte*>(text.data()),
                                     text.size());
    return StringUtils::ToUpper(StringUtils::ToHex(std::string(digest.begin(), digest.end())));
}

void StripDriverXMLWithSensitiveData(std::string& driverXml) {
    IXELUtils::XMLParser request;
    const bool parsed = request.initWithXMLString(driverXml);
    driverXml.clear();
    if (!parsed) return;

    // Wherever they stand: a request of the wrong shape is logged too.
    for (const auto property : request.getNodesForXQuery("//*")) {
        if (std::string name; request.getNodeTag(property, name) && platform::isSecretName(name)) {
            request.deleteNode(property);
        }
    }
    // Each value on its own: an address ends where its value does, whatever its password holds.
    for (const auto value : request.getNodesForXQuery("//text() | //@*")) {
        const std::string text = platform::xml::valueOf(value).value_or("");
        if (const std::string printable = platform::printableAddress(text); printable != text) {
            if (!request.setNodeValue(value, printable)) return;
        }
    }
    request.getXMLString(driverXml);
}

}  // namespace NB
