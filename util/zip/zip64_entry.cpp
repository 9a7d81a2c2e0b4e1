/*
 * Reads entries whose sizes or header offset do not fit a zip record's four-byte fields, straight
 * from the archive's descriptor. Zip64Entry::at decodes the directory record, contentOffset finds
 * the data behind the local header, and read passes that data on in chunks, stored or inflated.
 * contentOffset has to come before read, which takes any method but stored for deflate.
 */
#include "util/zip/zip64_entry.h"

#define ZLIB_CONST
#include <zlib.h>

#include <algorithm>
#include <ranges>
#include <string>

#include "platform/handles.h"
#include "platform/io.h"

namespace {

using Consumer = std::function<bool(std::string_view)>;

constexpr size_t kChunkSize = 64 * 1024;
constexpr uint16_t kStored = 0;
constexpr uint16_t kZip64FieldId = 1;
constexpr uint64_t kInZip64Field = UINT32_MAX;

// A little-endian number within a record.
struct Field {
    size_t offset;
    size_t size;

    uint64_t in(std::string_view record) const {
        uint64_t value = 0;
        // The last byte is the highest, so the bytes 34 12 give 0x1234. The record must reach to
        // the offset, as substr throws beyond the end.
        for (const unsigned char byte : record.substr(offset, size) | std::views::reverse) {
            value = value << 8 | byte;
        }
        return value;
    }
};

namespace directory {
constexpr Field kMethod{10, 2}, kCrc{16, 4}, kCompressedSize{20, 4}, kPlainSize{24, 4};
constexpr Field kNameLength{28, 2}, kExtraLength{30, 2}, kHeaderOffset{42, 4};
}  // namespace directory

namespace header {
constexpr size_t kSize = 30;
constexpr Field kNameLength{26, 2}, kExtraLength{28, 2};
}  // namespace header

namespace extra {
constexpr size_t kSize = 4;
constexpr Field kId{0, 2}, kLength{2, 2}, kValue{0, 8};
}  // namespace extra

// Empty unless all of it could be read.
std::string bytesAt(int archive, uint64_t offset, size_t count) {
    std::string bytes(count, '\0');
    if (platform::readUpToAt(archive, bytes, static_cast<off_t>(offset)) != count) bytes.clear();
    return bytes;
}

std::string_view zip64FieldIn(std::string_view fields) {
    while (fields.size() >= extra::kSize) {
        // substr shortens a field that claims more than is left, so remove_prefix below stays
        // within the text.
        const std::string_view data = fields.substr(extra::kSize, extra::kLength.in(fields));
        if (extra::kId.in(fields) == kZip64FieldId) return data;
        fields.remove_prefix(extra::kSize + data.size());
    }
    return {};
}

bool readRange(int archive, uint64_t offset, uint64_t count, const Consumer& consume) {
    for (uint64_t done = 0; done < count; done += kChunkSize) {
        const std::string chunk =
            bytesAt(archive, offset + done, std::min<uint64_t>(count - done, kChunkSize));
        if (chunk.empty() || !consume(chunk)) return false;
    }
    return true;
}

bool inflateRange(int archive, uint64_t offset, uint64_t count, const Consumer& consume) {
    z_stream stream{};
    // Negative window bits mean raw deflate, as zip holds it, without zlib's header and checksum.
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return false;
    const platform::ScopeGuard endStream([&] { inflateEnd(&stream); });

    std::string plain(kChunkSize, '\0');
    return readRange(archive, offset, count, [&](std::string_view packed) {
        stream.next_in = reinterpret_cast<const Bytef*>(packed.data());
        stream.avail_in = static_cast<uInt>(packed.size());
        // A full output buffer may leave more to come from the same input, so inflate runs until
        // it returns with room to spare.
        do {
            stream.next_out = reinterpret_cast<Bytef*>(plain.data());
            stream.avail_out = kChunkSize;
            const int status = inflate(&stream, Z_SYNC_FLUSH);
            // Z_BUF_ERROR just says that no progress was possible, as when the last round filled
            // the buffer exactly and nothing is left.
            if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) return false;
            const size_t produced = kChunkSize - stream.avail_out;
            if (produced > 0 && !consume({plain.data(), produced})) return false;
        } while (stream.avail_out == 0);
        return true;
    });
}

}  // namespace

std::optional<Zip64Entry> Zip64Entry::at(int archive, uint64_t position) {
    const std::string record = bytesAt(archive, position, kDirectoryRecordSize);
    if (!record.starts_with(kDirectoryRecordMark)) return std::nullopt;
    Zip64Entry entry{.size = directory::kPlainSize.in(record),
                     .compressedSize = directory::kCompressedSize.in(record),
                     .headerOffset = directory::kHeaderOffset.in(record),
                     .crc = static_cast<uint32_t>(directory::kCrc.in(record)),
                     .method = static_cast<uint16_t>(directory::kMethod.in(record))};
    if (std::max({entry.size, entry.compressedSize, entry.headerOffset}) != kInZip64Field) {
        return std::nullopt;
    }

    const std::string fields =
        bytesAt(archive, position + kDirectoryRecordSize + directory::kNameLength.in(record),
                directory::kExtraLength.in(record));
    std::string_view values = zip64FieldIn(fields);
    // The Zip64 field holds values just for the record fields at their maximum, in this order:
    // with the size and the header offset full, its first 8 bytes are the size and the next 8 the
    // offset.
    for (uint64_t* value : {&entry.size, &entry.compressedSize, &entry.headerOffset}) {
        if (*value != kInZip64Field) continue;
        if (values.size() < extra::kValue.size) return std::nullopt;
        *value = extra::kValue.in(values);
        values.remove_prefix(extra::kValue.size);
    }
    return entry;
}

std::optional<uint64_t> Zip64Entry::contentOffset(int archive) const {
    const std::string local = bytesAt(archive, headerOffset, header::kSize);
    if (!local.starts_with("PK\3\4") || (method != kStored && method != Z_DEFLATED)) return std::nullopt;
    // The local header's own lengths count, since its extra field may differ from the directory's:
    // 1000 + 30 + 5 + 20 puts the data at 1055.
    return headerOffset + header::kSize + header::kNameLength.in(local) + header::kExtraLength.in(local);
}

bool Zip64Entry::read(int archive, uint64_t offset, const Consumer& consume) const {
    uint64_t total = 0;
    uLong checksum = 0;
    const auto check = [&](std::string_view chunk) {
        total += chunk.size();
        checksum = crc32_z(checksum, reinterpret_cast<const Bytef*>(chunk.data()), chunk.size());
        // The size is tested before the chunk is passed on, so the consumer gets no more than
        // `size` bytes.
        return total <= size && consume(chunk);
    };
    const auto transfer = method == kStored ? readRange : inflateRange;
    // Data cut short or altered shows up here, after the consumer has had the chunks, so on false
    // the caller must discard what was consumed.
    return transfer(archive, offset, compressedSize, check) && total == size && checksum == crc;
}
