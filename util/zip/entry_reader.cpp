/*
 * Turns the stored or deflated bytes of an entry into plain ones for a consumer, and compares
 * their length and CRC with the entry's. A small entry goes through libdeflate in one call and is
 * checked before the consumer sees it. A larger one goes through zlib piece by piece, so its
 * consumer may have taken data that the final check then finds damaged.
 */
#include "util/zip/entry_reader.h"

#include <libdeflate.h>
#define ZLIB_CONST
#include <zlib.h>

#include <algorithm>
#include <span>

#include "platform/handles.h"
#include "platform/io.h"

namespace {

using End = EntryReader::End;

constexpr uint16_t kStored = 0;

// What each of the two buffers holds: an entry up to this size, packed and plain, is read in one piece. Most
// entries of an application are smaller; a larger one streams through a part of the same buffers.
constexpr size_t kWholeEntry = size_t{1} << 20;
// Both chunks must stay within kWholeEntry, the size of the buffers. Stored data is read in pieces
// of kPlainChunk, into packed_.
constexpr size_t kPackedChunk = size_t{64} << 10;
constexpr size_t kPlainChunk = size_t{256} << 10;

// A failed read is Faulted; a file that ends before the buffer is full makes the entry Damaged.
End readExactly(int archive, std::span<char> buffer, uint64_t offset) {
    const auto count = platform::readUpToAt(archive, buffer, static_cast<off_t>(offset));
    if (!count) return End::Faulted;
    return *count == buffer.size() ? End::Complete : End::Damaged;
}

uint32_t crcOf(std::string_view bytes) {
    return libdeflate_crc32(0, bytes.data(), bytes.size());
}

}  // namespace

void EntryReader::FreeDecompressor::operator()(libdeflate_decompressor* decompressor) const {
    libdeflate_free_decompressor(decompressor);
}

EntryReader::EntryReader() = default;
EntryReader::~EntryReader() = default;

End EntryReader::read(int archive, const ArchiveEntry& entry, uint64_t offset, const Consumer& consume) {
    if (entry.isEncrypted() || (entry.method != kStored && entry.method != Z_DEFLATED)) return End::Damaged;
    if (entry.method == kStored && entry.compressedSize != entry.size) return End::Damaged;
    // packed_ stands for all three allocations. It is reset when one of them fails, so that the
    // next read tries again rather than use a null buffer.
    if (!packed_) {
        packed_.reset(new (std::nothrow) char[kWholeEntry]);
        plain_.reset(new (std::nothrow) char[kWholeEntry]);
        decompressor_.reset(libdeflate_alloc_decompressor());
        if (!packed_ || !plain_ || !decompressor_) {
            packed_.reset();
            errno = ENOMEM;
            return End::Faulted;
        }
    }
    // Both sizes count: an entry of 3 MiB packed into 10 KiB streams, since its plain data would
    // overflow plain_.
    const bool fits = entry.size <= kWholeEntry && entry.compressedSize <= kWholeEntry;
    return fits ? readWhole(archive, entry, offset, consume) : stream(archive, entry, offset, consume);
}

End EntryReader::readWhole(int archive, const ArchiveEntry& entry, uint64_t offset, const Consumer& consume) {
    const std::span packed(packed_.get(), entry.compressedSize);
    if (const End end = readExactly(archive, packed, offset); end != End::Complete) return end;
    std::string_view plain(packed.data(), packed.size());
    if (entry.method != kStored) {
        size_t produced = 0;
        // The output is capped at entry.size, so longer data fails here. Shorter data succeeds,
        // which is why `produced` is compared as well.
        const libdeflate_result result = libdeflate_deflate_decompress(
            decompressor_.get(), packed.data(), packed.size(), plain_.get(), entry.size, &produced);
        if (result != LIBDEFLATE_SUCCESS || produced != entry.size) return End::Damaged;
        plain = {plain_.get(), produced};
    }
    if (crcOf(plain) != entry.crc) return End::Damaged;
    // An empty entry is complete without a call to the consumer.
    return plain.empty() || consume(plain) ? End::Complete : End::Declined;
}

End EntryReader::stream(int archive, const ArchiveEntry& entry, uint64_t offset, const Consumer& consume) {
    End end = End::Complete;
    uint64_t total = 0;
    uint32_t crc = 0;
    // No more than the entry's size reaches the consumer, whatever the data would inflate to.
    const auto take = [&](std::string_view piece) {
        // Counted before the consumer is called, so the piece that crosses the entry's size is
        // withheld whole.
        total += piece.size();
        if (total > entry.size) {
            end = End::Damaged;
        } else {
            crc = libdeflate_crc32(crc, piece.data(), piece.size());
            if (!consume(piece)) end = End::Declined;
        }
        return end == End::Complete;
    };

    z_stream inflater{};
    // Negative window bits mean raw deflate data, without a zlib header, as zip entries hold it.
    if (entry.method != kStored && inflateInit2(&inflater, -MAX_WBITS) != Z_OK) {
        errno = ENOMEM;
        return End::Faulted;
    }
    const platform::ScopeGuard endStream([&] {
        if (entry.method != kStored) inflateEnd(&inflater);
    });
    const size_t chunk = entry.method == kStored ? kPlainChunk : kPackedChunk;
    // The last piece is shorter: 150 KiB of deflated data is read as 64, 64 and 22 KiB.
    for (uint64_t done = 0; done < entry.compressedSize; done += chunk) {
        const std::span packed(packed_.get(), std::min<uint64_t>(chunk, entry.compressedSize - done));
        if (const End read = readExactly(archive, packed, offset + done); read != End::Complete) return read;
        if (entry.method == kStored) {
            if (!take({packed.data(), packed.size()})) return end;
            continue;
        }
        inflater.next_in = reinterpret_cast<const Bytef*>(packed.data());
        inflater.avail_in = static_cast<uInt>(packed.size());
        // A full output buffer may leave more output inside zlib after the input is used up, so
        // the loop goes on until inflate leaves room. If nothing was left, that extra call gives
        // Z_BUF_ERROR, which only ends the loop for this chunk.
        for (int status = Z_OK; status == Z_OK && (inflater.avail_in > 0 || inflater.avail_out == 0);) {
            inflater.next_out = reinterpret_cast<Bytef*>(plain_.get());
            inflater.avail_out = kPlainChunk;
            status = inflate(&inflater, Z_NO_FLUSH);
            if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) return End::Damaged;
            const size_t produced = kPlainChunk - inflater.avail_out;
            if (produced > 0 && !take({plain_.get(), produced})) return end;
        }
    }
    // Data that ended early shows here as a total below the entry's size.
    return total == entry.size && crc == entry.crc ? End::Complete : End::Damaged;
}
