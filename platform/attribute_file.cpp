#include "platform/attribute_file.h"

#include <cstdint>
#include <map>
#include <stdexcept>

#include "platform/byte_cursor.h"
#include "platform/file_attributes.h"
#include "platform/item_changes.h"

namespace platform {
namespace {

constexpr uint32_t kFileMagic = 0x00051607;
constexpr size_t kEntryCountOffset = 24;
constexpr uint32_t kResourceForkEntry = 2;
constexpr uint32_t kFinderInfoEntry = 9;
constexpr size_t kFinderInfoSize = 32;

// Named attributes follow the display information inside its entry, after two bytes of padding.
constexpr size_t kTableOffset = kFinderInfoSize + 2;
constexpr size_t kTableCountOffset = 34;

using Attributes = std::map<std::string, std::string_view>;

// What an offset and a length point at.
std::string_view readExtent(ByteCursor& cursor) {
    ByteCursor start{cursor.file, cursor.number(4)};
    return start.bytes(cursor.number(4));
}

void readNamedAttributes(std::string_view file, size_t table, Attributes& attributes) {
    ByteCursor cursor{file, table + kTableCountOffset};
    for (uint64_t count = cursor.number(2); count > 0; --count) {
        const std::string_view value = readExtent(cursor);
        cursor.number(2);  // flags
        const std::string_view name = cursor.bytes(cursor.number(1));
        attributes.emplace("user." + std::string(name.substr(0, name.find('\0'))), value);
        cursor.position = (cursor.position + 3) / 4 * 4;
    }
}

Attributes readAttributes(std::string_view file) {
    Attributes attributes;
    ByteCursor cursor{file, kEntryCountOffset};
    for (uint64_t count = cursor.number(2); count > 0; --count) {
        const uint64_t kind = cursor.number(4);
        const std::string_view data = readExtent(cursor);
        if (kind == kResourceForkEntry && !data.empty()) attributes.emplace(kResourceForkAttribute, data);
        if (kind != kFinderInfoEntry) continue;

        const std::string_view info = data.substr(0, kFinderInfoSize);
        if (!attributes.emplace(kFinderInfoAttribute, info).second) continue;
        if (data.size() > kTableOffset && data.substr(kTableOffset).starts_with("ATTR")) {
            readNamedAttributes(file, data.data() - file.data() + kTableOffset, attributes);
        }
    }
    return attributes;
}

}  // namespace

bool applyAttributeFile(std::string_view bytes, const std::string& path) {
    return applyAttributeFile(bytes, openToChange(path));
}

bool applyAttributeFile(std::string_view bytes, const std::optional<OpenItem>& item) {
    try {
        if (ByteCursor{bytes}.number(4) != kFileMagic) return false;
        const Attributes attributes = readAttributes(bytes);
        if (!item) return true;
        for (const auto& [name, value] : attributes) {
            const bool isBlankInfo =
                name == kFinderInfoAttribute && value.find_first_not_of('\0') == value.npos;
            // A file system that keeps no such attributes holds the file all the same.
            if (!isBlankInfo && !setAttribute(*item, name.c_str(), value) && errno != ENOTSUP) return false;
        }
        return true;
    } catch (const std::out_of_range&) {
        return false;
    }
}

}  // namespace platform
