#include "util/files/file_system_path.h"

#include <optional>
#include <stdexcept>

#include "platform/file_tree.h"
#include "platform/unicode.h"
#include "platform/volumes.h"
#include "util/files/file_system_utils.h"
#include "util/files/file_utils.h"
#include "util/files/mac_utils.h"
#include "util/files/path_constants.h"
#include "util/text/string_utils.h"

namespace {

std::string unescaped(std::string text) {
    StringUtils::Replace(text, kCarriageReturnEscape, "\r");
    return text;
}

// A path cut at its deepest ancestor that exists.
struct Anchor {
    std::string existing;
    platform::FileStatus status;
    std::string remainder;
};

std::optional<Anchor> anchorOf(const std::string& text) {
    const FileSystemPath full = FileSystemPath::PathFromUTF8(text);
    const std::string path(platform::withoutTrailingSlashes(full.AsNative()));
    for (std::string existing = path;; existing = platform::parentOf(existing)) {
        const auto status = platform::fileStatus(existing);
        if (status.isPresent()) {
            const size_t rest = path.find_first_not_of('/', existing.size());
            return Anchor{existing, *status, rest == path.npos ? "" : path.substr(rest)};
        }
        if (status.whyNotPresent() != ENOENT || existing == "/") return std::nullopt;
    }
}

}  // namespace

FileSystemPath::FileSystemPath(std::string text) {
    text.resize(platform::withoutTrailingSlashes(text).size());
    text_ = unescaped(std::move(text));
}

FileSystemPath FileSystemPath::PathFromUTF8(const std::string& text) {
    if (text.starts_with('/')) return FileSystemPath(text);
    return FileSystemPath().AppendUTF8Segment(text);
}

FileSystemPath FileSystemPath::Parent() const {
    return FileSystemPath(platform::parentOf(text_));
}

std::string FileSystemPath::NameAsUTF8String() const {
    return platform::nameOf(text_);
}

std::string FileSystemPath::ExtAsUTF8String() const {
    return std::string(platform::extensionOf(text_));
}

bool FileSystemPath::RenameExtension(const std::string& extension) {
    text_ = IXELUtils::FileUtils::RenameExtension(text_, extension);
    return true;
}

FileSystemPath& FileSystemPath::AppendUTF8Segment(const std::string& segment) {
    if (text_.empty()) *this = FileSystemUtils::GetWorkingDirectory();
    text_ = platform::joinPath(text_, unescaped(segment));
    return *this;
}

bool FileSystemPath::operator==(const FileSystemPath& other) const {
    if (text_.empty() || other.text_.empty()) return text_ == other.text_;

    const auto mine = anchorOf(text_);
    const auto theirs = anchorOf(other.text_);
    if (!mine || !theirs || !platform::isSameItem(mine->status, theirs->status)) return false;

    const auto volume = platform::volumeStatus(mine->existing);
    if (!volume) {
        throw std::runtime_error("Comparison of paths cannot succeed due to FSGetCatalogInfo errors.");
    }
    if (MacUtils::UTF8StdStringCreateCFStringRef(mine->remainder) ==
        MacUtils::UTF8StdStringCreateCFStringRef(theirs->remainder)) {
        return true;
    }
    return !volume->caseSensitive &&
           platform::caseFolded(mine->remainder) == platform::caseFolded(theirs->remainder);
}
