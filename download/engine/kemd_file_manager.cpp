#include "download/engine/kemd_file_manager.h"

#include "download/engine/engine_log.h"
#include "util/text/string_utils.h"

namespace dav {
namespace {

constexpr std::string_view kMagic = "Kelvo_Download_001";
constexpr size_t kSlotSize = 21;
constexpr std::string_view kBlockStart = "<headers>";
constexpr std::string_view kBlockEnd = "</headers>";
constexpr std::string_view kRecordStart = "@START@";
constexpr std::string_view kRecordEnd = "@END@";
constexpr std::string_view kSeparator = "{|}";
// Room for an address and an ETag of the longest kind that servers accept, many times over.
constexpr size_t kMaxHeaderBlockSize = 1 << 20;

uint64_t slotOffset(uint64_t segment) {
    return kMagic.size() + kSlotSize * segment;
}

// The text between the first `start` and the first `end`, which `text` then loses.
std::optional<std::string_view> takeBetween(std::string_view& text, std::string_view start,
                                            std::string_view end) {
    const size_t from = text.find(start);
    const size_t to = text.find(end);
    if (from == text.npos || to == text.npos || to < from + start.size()) return std::nullopt;
    const std::string_view inner = text.substr(0, to).substr(from + start.size());
    text.remove_prefix(to + end.size());
    return inner;
}

}  // namespace

bool KEMDFileManager::initialize(const std::string& path) {
    if (int ignored = 0; file_.open(path, ignored)) return true;
    kLog.error("Failed to initialize the kemd file");
    return false;
}

bool KEMDFileManager::create(const std::string& path) {
    int ignored = 0;
    return file_.create(path, 0, ignored);
}

bool KEMDFileManager::writeKEMDMetaInfoString() {
    return write(0, std::string(kMagic) + "\n");
}

bool KEMDFileManager::isValidKEMDFile() const {
    std::string magic(kMagic.size(), '\0');
    return file_.read(0, magic) && magic == kMagic;
}

bool KEMDFileManager::writeHeaders(const ResumeHeaders& headers, uint64_t lastSegment) {
    std::string block(kBlockStart);
    for (const auto& [key, value] : headers) {
        block.append(kRecordStart).append(key).append(kSeparator).append(value).append(kRecordEnd);
    }
    return write(slotOffset(lastSegment + 1), block.append(kBlockEnd));
}

std::optional<ResumeHeaders> KEMDFileManager::readHeaders(uint64_t lastSegment) const {
    const std::optional<std::string> content =
        file_.readUpTo(slotOffset(lastSegment + 1), kMaxHeaderBlockSize);
    if (!content) return std::nullopt;
    const size_t start = content->find('<');
    return parseHeaderBlock(start == content->npos ? "" : content->c_str() + start);
}

bool KEMDFileManager::writeSegmentProgress(uint32_t segment, uint32_t count) {
    const std::string digits = std::to_string(count) + "\n";
    return write(slotOffset(segment), std::string(kSlotSize - digits.size(), ' ') + digits);
}

uint64_t KEMDFileManager::readSegmentProgress(uint32_t segment) const {
    std::string slot(kSlotSize, '\0');
    if (!file_.read(slotOffset(segment), slot)) return 0;
    return parseUnsignedDecimal(StringUtils::Trim(slot, " \n")).value_or(0);
}

std::optional<ResumeHeaders> KEMDFileManager::parseHeaderBlock(std::string_view text) {
    std::optional<std::string_view> records = takeBetween(text, kBlockStart, kBlockEnd);
    if (!records) {
        kLog.warn("header xml is malformed.");
        return std::nullopt;
    }
    ResumeHeaders headers;
    while (const auto record = takeBetween(*records, kRecordStart, kRecordEnd)) {
        const size_t split = record->find(kSeparator);
        if (split == record->npos) continue;
        headers[std::string(record->substr(0, split))] = record->substr(split + kSeparator.size());
    }
    return headers;
}

bool KEMDFileManager::write(uint64_t offset, std::string_view bytes) {
    int ignored = 0;
    return file_.write(offset, bytes, ignored);
}

}  // namespace dav
