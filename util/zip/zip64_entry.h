#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

// How an entry's record in the archive's directory begins, and its size without the name, extras and comment.
inline constexpr std::string_view kDirectoryRecordMark = "PK\1\2";
inline constexpr size_t kDirectoryRecordSize = 46;

// An entry whose sizes or position do not fit 32 bits and stand in its Zip64 field.
//
// minizip 1.1 overlooks that field where `long` has 64 bits, so it can list such an entry but not read it.
struct Zip64Entry {
    // Given the position of an entry's record in the archive's directory. Nothing for an ordinary entry.
    static std::optional<Zip64Entry> at(int archive, uint64_t position);

    // Where the content begins. Nothing if the entry's header is damaged, or its content neither stored nor
    // deflated.
    std::optional<uint64_t> contentOffset(int archive) const;

    // Hands over the content that begins at `offset` in chunks of at most 64 KiB. False if it is damaged or
    // encrypted, or when `consume` answers false.
    bool read(int archive, uint64_t offset, const std::function<bool(std::string_view chunk)>& consume) const;

    uint64_t size = 0;
    uint64_t compressedSize = 0;
    uint64_t headerOffset = 0;
    uint32_t crc = 0;
    uint16_t method = 0;
};
