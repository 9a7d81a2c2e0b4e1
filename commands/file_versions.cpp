#include "commands/file_versions.h"

#include <boost/regex.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "util/files/file_utils.h"

namespace NBCommonUtils {
namespace {

using namespace std::string_view_literals;

// The start of a file. No read leaves it, whatever offset the file itself has named.
class FileStart {
public:
    // Empty when the file cannot be read.
    FileStart(const std::string& path, size_t limit) {
        std::ignore = IXELUtils::FileUtils::LoadContentOfFileAtPath(path, limit, bytes_);
    }

    uint64_t size() const { return bytes_.size(); }
    bool holds(uint64_t offset, uint64_t length) const {
        return offset <= size() && length <= size() - offset;
    }

    // Empty, or 0, when the field is not wholly there.
    std::string_view bytesAt(uint64_t offset, uint64_t length) const {
        return holds(offset, length) ? std::string_view(bytes_.data() + offset, length) : std::string_view();
    }
    uint16_t bigEndian16(uint64_t offset) const { return static_cast<uint16_t>(bigEndian(offset, 2)); }
    uint32_t bigEndian32(uint64_t offset) const { return bigEndian(offset, 4); }

private:
    uint32_t bigEndian(uint64_t offset, uint64_t length) const {
        uint32_t number = 0;
        for (const unsigned char byte : bytesAt(offset, length)) {
            number = number << 8 | byte;
        }
        return number;
    }

    std::vector<char> bytes_;
};

constexpr size_t kFontStartSize = 8192;
constexpr size_t kProfileStartSize = 1024;
constexpr size_t kScriptStartSize = 1024;

constexpr std::array kFontSignatures = {"\0\1\0\0"sv, "OTTO"sv, "true"sv, "typ1"sv, "mor0"sv};

struct FontTable {
    uint64_t offset;
    uint64_t length;
};

std::optional<FontTable> findHeadTable(const FileStart& font) {
    constexpr uint64_t kTableCount = 4;
    constexpr uint64_t kFirstRecord = 12;
    constexpr uint64_t kRecordSize = 16;
    constexpr uint64_t kOffsetField = 8;
    constexpr uint64_t kLowLengthField = 14;

    if (std::ranges::find(kFontSignatures, font.bytesAt(0, 4)) == kFontSignatures.end()) return std::nullopt;

    const uint64_t end = kFirstRecord + font.bigEndian16(kTableCount) * kRecordSize;
    for (uint64_t record = kFirstRecord; record < end && font.holds(record, kRecordSize);
         record += kRecordSize) {
        if (font.bytesAt(record, 4) == "head") {
            return FontTable{font.bigEndian32(record + kOffsetField),
                             font.bigEndian16(record + kLowLengthField)};
        }
    }
    return std::nullopt;
}

// The fraction of a 16.16 fixed-point number, to the nearest thousandth.
int thousandthsOf(uint16_t fraction) {
    const float thousandths = static_cast<float>(fraction) * 1000.0F * (1.0F / 65536.0F);
    return static_cast<int>(static_cast<double>(thousandths) + 0.5);
}

bool getLibraryVersion(const std::string& path, StringUtils::PackageVersion& version) {
    return IXELUtils::FileUtils::GetDynamicLibraryVersion(path, version);
}

using VersionReader = bool (*)(const std::string& path, StringUtils::PackageVersion& version);

bool compareVersions(VersionReader read, const std::string& first, const std::string& second, int& order) {
    StringUtils::PackageVersion firstVersion;
    StringUtils::PackageVersion secondVersion;
    if (!read(first, firstVersion)) return false;
    read(second, secondVersion);
    order = StringUtils::ComparePackageVersion(firstVersion, secondVersion);
    return true;
}

}  // namespace

bool GetFontVersion(const std::string& path, StringUtils::PackageVersion& version) {
    constexpr uint64_t kRevisionField = 4;

    FileStart font(path, kFontStartSize);
    const std::optional<FontTable> head = findHeadTable(font);
    if (!head || head->offset == 0) return false;

    if (const uint64_t end = head->offset + head->length; end > kFontStartSize) {
        font = FileStart(path, end);
        if (font.size() < end) return false;
    }
    const uint64_t revision = head->offset + kRevisionField;
    if (!font.holds(revision, 4)) return false;

    version = {.major = font.bigEndian16(revision), .minor = thousandthsOf(font.bigEndian16(revision + 2))};
    return true;
}

bool GetColorProfileVersion(const std::string& path, StringUtils::PackageVersion& version) {
    enum DateField : uint64_t { Year = 24, Month = 26, Day = 28, Hours = 30, Minutes = 32, Seconds = 34 };

    if (!StringUtils::MatchRegularExpression(R"(\.(icm|csf|icc|pf))", path, false)) return false;

    const FileStart profile(path, kProfileStartSize);
    if (!profile.holds(Seconds, 2)) return false;

    const auto field = [&](DateField offset) -> int { return profile.bigEndian16(offset); };
    version = {field(Year), field(Month), field(Day),
               field(Hours) * 60 + field(Minutes) + (field(Seconds) + 1) / 60};
    return true;
}

bool GetJSXFileVersion(const std::string& path, StringUtils::PackageVersion& version) {
    static const boost::regex kMarkedVersion(R"(@@@SCRIPTVER@@@.*?(\d+\.\d+\.\d+\.\d+))");

    const FileStart script(path, kScriptStartSize);
    if (script.size() == 0) return false;

    const std::string text(script.bytesAt(0, script.size() - 1));
    boost::smatch match;
    try {
        if (!boost::regex_search(text, match, kMarkedVersion)) return false;
    } catch (const std::runtime_error&) {
        return false;  // The text was made to exhaust the matcher.
    }
    version = StringUtils::PackageVersion::parse(match.str(1));
    return true;
}

bool CompareFontVersions(const std::string& first, const std::string& second, int& order) {
    return compareVersions(GetFontVersion, first, second, order);
}

bool CompareColorProfileVersions(const std::string& first, const std::string& second, int& order) {
    return compareVersions(GetColorProfileVersion, first, second, order);
}

bool CompareJSXVersions(const std::string& first, const std::string& second, int& order) {
    return compareVersions(GetJSXFileVersion, first, second, order);
}

bool compareFileVersions(const std::string& first, const std::string& second, int& order) {
    return compareVersions(getLibraryVersion, first, second, order);
}

}  // namespace NBCommonUtils
