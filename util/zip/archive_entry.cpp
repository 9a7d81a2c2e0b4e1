#include "util/zip/archive_entry.h"

#define ZLIB_CONST
#include <zlib.h>

#include <algorithm>
#include <string>

#include "util/zip/record_field.h"

namespace {

constexpr uint16_t kStored = 0;
constexpr uint16_t kZip64FieldId = 1;
constexpr uint64_t kInZip64Field = UINT32_MAX;
constexpr std::string_view kRecordMark = "PK\1\2";
constexpr std::string_view kHeaderMark = "PK\3\4";
constexpr std::string_view kDescriptorMark = "PK\7\10";

namespace record {
constexpr size_t kSize = 46;
constexpr RecordField kVersionMadeBy{4, 2}, kVersionNeeded{6, 2}, kFlags{8, 2}, kMethod{10, 2};
constexpr RecordField kDosDate{12, 4}, kCrc{16, 4}, kCompressedSize{20, 4}, kPlainSize{24, 4};
constexpr RecordField kNameLength{28, 2}, kExtraLength{30, 2}, kCommentLength{32, 2};
constexpr RecordField kInternalAttributes{36, 2}, kExternalAttributes{38, 4}, kHeaderOffset{42, 4};
}  // namespace record

namespace header {
constexpr size_t kSize = 30;
constexpr RecordField kNameLength{26, 2}, kExtraLength{28, 2};
}  // namespace header

namespace extra {
constexpr size_t kSize = 4;
constexpr RecordField kId{0, 2}, kLength{2, 2}, kValue{0, 8};
}  // namespace extra

namespace descriptor {
constexpr RecordField kCrc{0, 4}, kCrcAfterMark{4, 4};
constexpr size_t kLongest = 8;
}  // namespace descriptor

std::string_view zip64FieldIn(std::string_view fields) {
    while (fields.size() >= extra::kSize) {
        const std::string_view data = fields.substr(extra::kSize, extra::kLength.in(fields));
        if (extra::kId.in(fields) == kZip64FieldId) return data;
        fields.remove_prefix(extra::kSize + data.size());
    }
    return {};
}

}  // namespace

size_t ArchiveEntry::recordLength(std::string_view record) {
    if (record.size() < record::kSize || !record.starts_with(kRecordMark)) return 0;
    return record::kSize + record::kNameLength.in(record) + record::kExtraLength.in(record) +
           record::kCommentLength.in(record);
}

std::optional<ArchiveEntry> ArchiveEntry::fromRecord(std::string_view record, uint64_t recordOffset,
                                                     uint64_t prefix) {
    const size_t length = recordLength(record);
    if (length == 0 || length != record.size()) return std::nullopt;
    const size_t nameLength = record::kNameLength.in(record);
    const size_t extraLength = record::kExtraLength.in(record);
    ArchiveEntry entry{
        .name = std::string(record.substr(record::kSize, nameLength)),
        .comment = std::string(record.substr(record::kSize + nameLength + extraLength)),
        .recordOffset = recordOffset,
        .headerOffset = record::kHeaderOffset.in(record),
        .size = record::kPlainSize.in(record),
        .compressedSize = record::kCompressedSize.in(record),
        .crc = static_cast<uint32_t>(record::kCrc.in(record)),
        .dosDate = static_cast<uint32_t>(record::kDosDate.in(record)),
        .externalAttributes = static_cast<uint32_t>(record::kExternalAttributes.in(record)),
        .versionMadeBy = static_cast<uint16_t>(record::kVersionMadeBy.in(record)),
        .versionNeeded = static_cast<uint16_t>(record::kVersionNeeded.in(record)),
        .flags = static_cast<uint16_t>(record::kFlags.in(record)),
        .method = static_cast<uint16_t>(record::kMethod.in(record)),
        .internalAttributes = static_cast<uint16_t>(record::kInternalAttributes.in(record)),
    };

    // The field holds, in this order, just the values that do not fit in the record.
    std::string_view values = zip64FieldIn(record.substr(record::kSize + nameLength, extraLength));
    for (uint64_t* value : {&entry.size, &entry.compressedSize, &entry.headerOffset}) {
        if (*value != kInZip64Field || values.size() < extra::kValue.size) continue;
        *value = extra::kValue.in(values);
        values.remove_prefix(extra::kValue.size);
        entry.hasZip64Values = true;
    }
    if (entry.headerOffset > UINT64_MAX - prefix) return std::nullopt;
    entry.headerOffset += prefix;
    return entry;
}

std::optional<uint64_t> ArchiveEntry::contentOffset(int archive) const {
    if (method != kStored && method != Z_DEFLATED) return std::nullopt;
    const std::string local = bytesAt(archive, headerOffset, header::kSize + name.size());
    if (!local.starts_with(kHeaderMark) || header::kNameLength.in(local) != name.size() ||
        std::string_view(local).substr(header::kSize) != name) {
        return std::nullopt;
    }
    const uint64_t offset = headerOffset + header::kSize + name.size() + header::kExtraLength.in(local);
    if (offset > end || compressedSize > end - offset || !hasConsistentDescriptor(archive, offset)) {
        return std::nullopt;
    }
    return offset;
}

bool ArchiveEntry::hasConsistentDescriptor(int archive, uint64_t contentOffset) const {
    if ((flags & kHasDescriptor) == 0) return true;
    // Its mark is optional, and a CRC may look like it.
    const std::string bytes = bytesAt(archive, contentOffset + compressedSize, descriptor::kLongest);
    return !bytes.empty() &&
           (descriptor::kCrc.in(bytes) == crc ||
            (bytes.starts_with(kDescriptorMark) && descriptor::kCrcAfterMark.in(bytes) == crc));
}
