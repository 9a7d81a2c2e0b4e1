#include <unistd.h>

#include <array>
#include <climits>
#include <span>

#include "platform/applications.h"
#include "platform/file_tree.h"
#include "platform/folders.h"
#include "util/files/file_system_utils.h"
#include "util/text/string_utils.h"

namespace FileSystemUtils {
namespace {

constexpr size_t kLongestPath = 1024;
constexpr size_t kLongestName = 255;

// A version without a separator reads as no version at all. After the first piece, the next separator is
// looked for from two characters after the previous one: with a separator of one character a piece takes at
// least one, even if that is another separator.
std::array<int, 4> versionPieces(const std::string& text, const std::string& separator) {
    std::array<int, 4> pieces;
    pieces.fill(INT_MIN);
    size_t end = text.find(separator);
    if (end == text.npos || end == 0) return pieces;

    pieces[0] = StringUtils::UTF8ToInt(text.substr(0, end));
    for (int& piece : std::span(pieces).subspan(1)) {
        const size_t start = end + separator.size();
        end = text.find(separator, end + 2);
        // A longer separator can be found where it overlaps the previous one: the piece between is empty.
        piece = StringUtils::UTF8ToInt(text.substr(start, end < start ? 0 : end - start));
        if (end == text.npos) break;
    }
    return pieces;
}

}  // namespace

FileSystemPath GetWorkingDirectory() {
    std::array<char, kLongestPath + 1> path;
    return getcwd(path.data(), path.size()) ? FileSystemPath(path.data()) : FileSystemPath();
}

bool SetWorkingDirectory(const FileSystemPath& folder) {
    return platform::changeWorkingFolder(folder.AsNative());
}

FileSystemPath GetSetupPath() {
    return FileSystemPath(platform::libraryFile().value_or(""));
}

FileSystemPath GetApplicationPath() {
    const auto executable = platform::hostExecutable();
    if (!executable) return {};
    return FileSystemPath(platform::bundleAround(*executable).value_or(platform::parentOf(*executable)));
}

PathCheck ValidateUTF8FullPathString(const std::string& text) {
    if (!text.starts_with('/')) return PathCheck::NotFullPath;
    if (text.size() > kLongestPath) return PathCheck::TooLong;

    size_t nameLength = 0;
    for (const char c : text) {
        nameLength = c == '/' ? 0 : nameLength + 1;
        if (nameLength > kLongestName) return PathCheck::TooLong;
    }
    return PathCheck::Valid;
}

PathCheck ValidateNativeFullPathString(const std::string& text) {
    return ValidateUTF8FullPathString(text);
}

std::string MakePrettyPath(const std::string& text) {
    return text;
}

int CompareVersionStrings(const std::string& first, const std::string& second, const std::string& separator) {
    const auto order = versionPieces(first, separator) <=> versionPieces(second, separator);
    return (order > 0) - (order < 0);
}

}  // namespace FileSystemUtils
