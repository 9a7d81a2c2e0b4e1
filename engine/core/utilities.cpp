#include "engine/core/utilities.h"

#include <cryptopp/sha.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <string_view>

#include "util/files/file_utils.h"
#include "util/text/string_utils.h"
#include "util/xml/xml_parser.h"

namespace NB {
namespace {

namespace FileUtils = IXELUtils::FileUtils;

bool isSecret(const std::string& name) {
    constexpr std::array kSecrets = {"ProxyUserName", "ProxyPassword", "x-api-key"};
    return std::ranges::any_of(
        kSecrets, [&](const char* secret) { return StringUtils::EqualsIgnoringCase(name, secret); });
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

bool NBTAVUtilFolderExistsAtPath(const std::string& path) {
    bool isFolder = false;
    return FileUtils::PathExists(path, isFolder) && isFolder;
}

std::string NBTAVUtilGetRandomDirectoryInTemp(const std::string& base) {
    std::string folder = base;
    if (folder.empty()) FileUtils::GetDirectoryPath(FileUtils::PathType::Temporary, folder);
    return JoinPath(folder, StringUtils::GUIDString());
}

std::string CreatePrivateTempDirectory() {
    const std::string folder = NBTAVUtilGetRandomDirectoryInTemp();
    return mkdir(folder.c_str(), S_IRWXU) == 0 ? folder : std::string();
}

void DeleteFolderIfPresent(const std::string& path) {
    if (NBTAVUtilFolderExistsAtPath(path)) FileUtils::DeleteDirectoryAtPath(path, true, nullptr, true);
}

bool IsSameFile(const std::string& first, const std::string& second) {
    std::error_code missing;
    return std::filesystem::equivalent(first, second, missing);
}

bool NBTAVforceRenamePathToPath(const std::string& from, const std::string& to) {
    if (FileUtils::RenamePathToPath(from, to)) return true;
    if (!FileUtils::PathExists(from) || IsSameFile(from, to)) return false;

    FileUtils::DeleteFileAtPath(to);
    return FileUtils::RenamePathToPath(from, to);
}

bool NBTAVGetAbsoluteFilePath(const std::string& path, std::string& resolved) {
    return !path.empty() && FileUtils::getAbsoluteFilePath(path, resolved);
}

std::string GetSHA1Hash(const std::string& text) {
    std::array<CryptoPP::byte, CryptoPP::SHA1::DIGESTSIZE> digest;
    CryptoPP::SHA1().CalculateDigest(digest.data(), reinterpret_cast<const CryptoPP::byte*>(text.data()),
                                     text.size());

    constexpr std::string_view kDigits = "0123456789ABCDEF";
    std::string hex;
    for (const CryptoPP::byte byte : digest) {
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 0xF];
    }
    return hex;
}

void StripDriverXMLWithSensitiveData(std::string& driverXml) {
    IXELUtils::XMLParser request;
    const bool parsed = request.initWithXMLString(driverXml);
    driverXml.clear();
    if (!parsed) return;

    // Wherever they stand: a request of the wrong shape is logged too.
    for (const auto property : request.getNodesForXQuery("//*")) {
        if (std::string name; request.getNodeTag(property, name) && isSecret(name))
            request.deleteNode(property);
    }
    request.getXMLString(driverXml);
}

}  // namespace NB
