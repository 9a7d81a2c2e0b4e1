#include "platform/unicode.h"

#include <utf8proc.h>

#include <cstdlib>

#include "platform/handles.h"

namespace platform {
namespace {

constexpr int kFirstNonAscii = 0x80;

const utf8proc_uint8_t* bytesOf(std::string_view text) {
    return reinterpret_cast<const utf8proc_uint8_t*>(text.data());
}

// Hands each code point to `visit`. False at the first malformed sequence.
template <class Visit>
bool forEachCodePoint(std::string_view text, Visit visit) {
    while (!text.empty()) {
        // A package's command list is megabytes of ASCII, which needs no call for each character.
        utf8proc_int32_t codePoint = *bytesOf(text);
        const utf8proc_ssize_t length =
            codePoint < kFirstNonAscii ? 1 : utf8proc_iterate(bytesOf(text), std::ssize(text), &codePoint);
        if (length < 0) return false;
        visit(codePoint);
        text.remove_prefix(length);
    }
    return true;
}

std::optional<std::string> mapped(std::string_view text, int options) {
    utf8proc_uint8_t* bytes = nullptr;
    const utf8proc_ssize_t length =
        utf8proc_map(bytesOf(text), std::ssize(text), &bytes, static_cast<utf8proc_option_t>(options));
    const Handle<utf8proc_uint8_t, free> owner(bytes);
    if (length < 0) return std::nullopt;
    return std::string(bytes, bytes + length);
}

// A code point from here on takes two UTF-16 units, with ten bits in each.
constexpr int kFirstPaired = 0x10000;
constexpr int kHighSurrogate = 0xD800;
constexpr int kLowSurrogate = 0xDC00;
constexpr int kSurrogateBits = 10;
constexpr int kSurrogateMask = (1 << kSurrogateBits) - 1;

bool isSurrogate(int unit, int kind) {
    return (unit & ~kSurrogateMask) == kind;
}

}  // namespace

bool isValidUtf8(std::string_view text) {
    return forEachCodePoint(text, [](int) {});
}

std::optional<std::string> composed(std::string_view text) {
    return mapped(text, UTF8PROC_STABLE | UTF8PROC_COMPOSE);
}

std::optional<std::string> caseFolded(std::string_view text) {
    return mapped(text, UTF8PROC_CASEFOLD);
}

std::optional<std::u16string> toUtf16(std::string_view text) {
    std::u16string units;
    const auto append = [&](int codePoint) {
        if (codePoint >= kFirstPaired) {
            units += static_cast<char16_t>(kHighSurrogate | (codePoint - kFirstPaired) >> kSurrogateBits);
            codePoint = kLowSurrogate | (codePoint & kSurrogateMask);
        }
        units += static_cast<char16_t>(codePoint);
    };
    if (!forEachCodePoint(text, append)) return std::nullopt;
    return units;
}

std::optional<std::string> toUtf8(std::u16string_view text) {
    std::string bytes;
    for (size_t at = 0; at < text.size(); ++at) {
        int codePoint = text[at];
        if (isSurrogate(codePoint, kHighSurrogate) && at + 1 < text.size() &&
            isSurrogate(text[at + 1], kLowSurrogate)) {
            codePoint = kFirstPaired +
                        ((codePoint & kSurrogateMask) << kSurrogateBits | (text[++at] & kSurrogateMask));
        }
        if (!utf8proc_codepoint_valid(codePoint)) return std::nullopt;
        utf8proc_uint8_t encoded[4];
        bytes.append(encoded, encoded + utf8proc_encode_char(codePoint, encoded));
    }
    return bytes;
}

}  // namespace platform
