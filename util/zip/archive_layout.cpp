#include "util/zip/archive_layout.h"

#include <sys/stat.h>

#include <algorithm>

#include "util/zip/record_field.h"

namespace {

constexpr std::string_view kRecordMark = "PK\1\2";
constexpr std::string_view kEndMark = "PK\5\6";
constexpr std::string_view kZip64EndMark = "PK\6\6";
constexpr std::string_view kLocatorMark = "PK\6\7";
constexpr size_t kSmallestRecord = 46;
constexpr size_t kLongestComment = 0xFFFF;
constexpr uint16_t kZip64Version = 45;

namespace end {
constexpr size_t kSize = 22;
constexpr RecordField kDisk{4, 2}, kDirectoryDisk{6, 2}, kEntriesHere{8, 2}, kEntries{10, 2};
constexpr RecordField kDirectorySize{12, 4}, kDirectoryOffset{16, 4}, kCommentLength{20, 2};
}  // namespace end

namespace locator {
constexpr size_t kSize = 20;
constexpr RecordField kDisk{4, 4}, kZip64EndOffset{8, 8}, kDisks{16, 4};
}  // namespace locator

namespace zip64_end {
constexpr size_t kSize = 56;
constexpr size_t kUncounted = 12;  // the mark and the size field leave themselves out of the size
constexpr RecordField kRecordSize{4, 8}, kDisk{16, 4}, kDirectoryDisk{20, 4}, kEntriesHere{24, 8},
    kEntries{32, 8};
constexpr RecordField kDirectorySize{40, 8}, kDirectoryOffset{48, 8};
}  // namespace zip64_end

// What the end records say of the directory.
struct DirectoryEnd {
    uint64_t position = 0;  // of the first end record, where the directory must have ended
    uint64_t count = 0;
    uint64_t size = 0;
    uint64_t offset = 0;
    std::optional<uint64_t>
        zip64Prefix;  // with Zip64 end records: the bytes that the locator's offset leaves out
};

// Reads a stretch of the file in large pieces, for a walk through many small records.
class Window {
public:
    Window(int archive, uint64_t end) : archive_(archive), end_(end) {}

    // Empty unless all of it lies before the end and could be read.
    std::string_view at(uint64_t offset, size_t count) {
        if (offset > end_ || count > end_ - offset) return {};
        if (offset < start_ || offset - start_ + count > bytes_.size()) {
            start_ = offset;
            bytes_ = bytesAt(archive_, offset, std::min<uint64_t>(std::max(count, kPiece), end_ - offset));
            if (bytes_.empty()) return {};
        }
        return std::string_view(bytes_).substr(offset - start_, count);
    }

private:
    static constexpr size_t kPiece = 64 * 1024;

    int archive_;
    uint64_t end_;
    uint64_t start_ = 0;
    std::string bytes_;
};

// The record that the locator names. Its offset leaves out the bytes before the archive, if any, just as the
// directory's offset then does: the record is where the offset says, or it adjoins the locator, which is
// where the offset says once such bytes are counted. An offset beyond the record's last place names none.
std::optional<DirectoryEnd> zip64EndBefore(int archive, uint64_t locatorPosition, std::string_view locator) {
    if (locatorPosition < zip64_end::kSize) return std::nullopt;
    const uint64_t stated = locator::kZip64EndOffset.in(locator);
    const uint64_t adjoining = locatorPosition - zip64_end::kSize;
    if (stated > adjoining) return std::nullopt;
    for (const uint64_t position : {stated, adjoining}) {
        const std::string record = bytesAt(archive, position, zip64_end::kSize);
        if (!record.starts_with(kZip64EndMark) ||
            zip64_end::kRecordSize.in(record) != locatorPosition - position - zip64_end::kUncounted) {
            continue;
        }
        if (zip64_end::kDisk.in(record) != 0 || zip64_end::kDirectoryDisk.in(record) != 0 ||
            zip64_end::kEntriesHere.in(record) != zip64_end::kEntries.in(record)) {
            return std::nullopt;
        }
        return DirectoryEnd{.position = position,
                            .count = zip64_end::kEntries.in(record),
                            .size = zip64_end::kDirectorySize.in(record),
                            .offset = zip64_end::kDirectoryOffset.in(record),
                            .zip64Prefix = position - stated};
    }
    return std::nullopt;
}

// The last end record that is whole, comment included, and the Zip64 one that its locator names.
std::optional<DirectoryEnd> directoryEndOf(int archive) {
    struct stat status {};
    if (fstat(archive, &status) != 0 || status.st_size < 0) return std::nullopt;
    const uint64_t fileSize = status.st_size;
    const uint64_t searched = std::min<uint64_t>(fileSize, end::kSize + kLongestComment);
    const uint64_t start = fileSize - searched;
    const std::string tail = bytesAt(archive, start, searched);

    std::string_view record;
    for (size_t at = tail.rfind(kEndMark); at != tail.npos && record.empty();
         at = at == 0 ? tail.npos : tail.rfind(kEndMark, at - 1)) {
        const std::string_view candidate = std::string_view(tail).substr(at);
        if (candidate.size() >= end::kSize &&
            end::kSize + end::kCommentLength.in(candidate) <= candidate.size()) {
            record = candidate;
        }
    }
    if (record.empty() || end::kDisk.in(record) != 0 || end::kDirectoryDisk.in(record) != 0 ||
        end::kEntriesHere.in(record) != end::kEntries.in(record)) {
        return std::nullopt;
    }
    const uint64_t position = start + (record.data() - tail.data());

    // A locator right before the record stands for Zip64 end records, which then must be sound. One that
    // names other disks, or none, is not a locator (it may end a comment), as every archive here is one disk.
    if (position >= locator::kSize) {
        const std::string before = bytesAt(archive, position - locator::kSize, locator::kSize);
        if (before.starts_with(kLocatorMark) && locator::kDisk.in(before) == 0 &&
            locator::kDisks.in(before) == 1) {
            return zip64EndBefore(archive, position - locator::kSize, before);
        }
    }
    return DirectoryEnd{.position = position,
                        .count = end::kEntries.in(record),
                        .size = end::kDirectorySize.in(record),
                        .offset = end::kDirectoryOffset.in(record),
                        .zip64Prefix = std::nullopt};
}

// Two entries that begin at one place, or one at the directory, share their bytes.
bool assignEnds(std::vector<ArchiveEntry>& entries, uint64_t directoryOffset) {
    std::vector<uint64_t> starts{directoryOffset};
    for (const ArchiveEntry& entry : entries) {
        starts.push_back(entry.headerOffset);
    }
    std::ranges::sort(starts);
    if (std::ranges::adjacent_find(starts) != starts.end()) return false;
    for (ArchiveEntry& entry : entries) {
        const auto next = std::ranges::upper_bound(starts, entry.headerOffset);
        entry.end = next == starts.end() ? entry.headerOffset : *next;
    }
    return true;
}

std::optional<ArchiveLayout> walk(int archive, const DirectoryEnd& end, uint64_t prefix) {
    if (end.offset > UINT64_MAX - prefix) return std::nullopt;
    const uint64_t start = end.offset + prefix;
    if (start > end.position || end.count > (end.position - start) / kSmallestRecord) return std::nullopt;

    ArchiveLayout layout;
    layout.prefix = prefix;
    layout.directoryOffset = start;
    layout.entries.reserve(end.count);
    Window window(archive, end.position);
    uint64_t at = start;
    while (layout.entries.size() < end.count) {
        const size_t length = ArchiveEntry::recordLength(window.at(at, kSmallestRecord));
        auto entry = length ? ArchiveEntry::fromRecord(window.at(at, length), at, prefix) : std::nullopt;
        if (!entry) return std::nullopt;
        layout.entries.push_back(std::move(*entry));
        at += length;
    }
    // A count that wrapped around would hide the entries after it.
    if (window.at(at, kRecordMark.size()) == kRecordMark) return std::nullopt;
    layout.directoryEnd = at;
    if (!assignEnds(layout.entries, start)) return std::nullopt;
    return layout;
}

}  // namespace

std::optional<ArchiveLayout> ArchiveLayout::read(int archive) {
    const auto end = directoryEndOf(archive);
    // A directory that cannot fit before its end records is no miscount that a prefix explains.
    if (!end || end->size > end->position) return std::nullopt;

    // Zip64 end records fix the prefix: their locator's offset must name them. Otherwise, where the directory
    // ends right before the end records, the difference is the prefix; where its size is wrong, or bytes lie
    // between, its offset may still be right.
    std::vector<uint64_t> prefixes;
    if (end->zip64Prefix) {
        prefixes.push_back(*end->zip64Prefix);
    } else {
        if (end->offset <= end->position && end->size <= end->position - end->offset) {
            prefixes.push_back(end->position - end->offset - end->size);
        }
        if (std::ranges::find(prefixes, 0) == prefixes.end()) prefixes.push_back(0);
    }
    for (const uint64_t prefix : prefixes) {
        if (auto layout = walk(archive, *end, prefix)) return layout;
    }
    return std::nullopt;
}

const ArchiveEntry* ArchiveLayout::entryAt(uint64_t recordOffset) const {
    const auto found = std::ranges::lower_bound(entries, recordOffset, {}, &ArchiveEntry::recordOffset);
    return found != entries.end() && found->recordOffset == recordOffset ? &*found : nullptr;
}

std::string ArchiveLayout::endRecords() const {
    constexpr uint32_t kOneDisk = 1;
    const uint64_t count = entries.size();
    // minizip takes a record at the start of the file for none. There, where an archive without entries has
    // them, bytes before them shift only the offsets of entries that it does not have.
    std::string records(directoryEnd == 0 ? kZip64EndMark.size() : 0, '\0');
    const uint64_t position = directoryEnd + records.size();
    records += std::string(kZip64EndMark) + littleEndian(zip64_end::kSize - zip64_end::kUncounted, 8) +
               littleEndian(kZip64Version, 2) + littleEndian(kZip64Version, 2) + littleEndian(0, 8) +
               littleEndian(count, 8) + littleEndian(count, 8) +
               littleEndian(directoryEnd - directoryOffset, 8) + littleEndian(directoryOffset - prefix, 8);
    // Where the locator says, minizip looks without the prefix that it adds to every other offset.
    records += std::string(kLocatorMark) + littleEndian(0, 4) + littleEndian(position, 8) +
               littleEndian(kOneDisk, 4);
    // With every value in the Zip64 record, this one holds no bytes that minizip's search could take for a
    // mark: its counts, size and offset all say "see the Zip64 record".
    constexpr size_t kDeferred = end::kCommentLength.offset - end::kEntriesHere.offset;
    return records + std::string(kEndMark) + littleEndian(0, end::kEntriesHere.offset - end::kDisk.offset) +
           std::string(kDeferred, '\xFF') + littleEndian(0, end::kCommentLength.size);
}
