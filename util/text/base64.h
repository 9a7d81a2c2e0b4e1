#pragma once

#include <array>
#include <cstdint>
#include <string_view>

inline constexpr std::string_view kBase64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// RFC 4648 with padding and without line breaks.
template <class Input, class Output>
Output Base64Encode(Input next, Input end, Output out) {
    while (next != end) {
        uint32_t group = 0;
        int bytes = 0;
        for (; bytes < 3 && next != end; ++bytes, ++next) {
            group |= static_cast<uint8_t>(*next) << (16 - 8 * bytes);
        }
        for (int digit = 0; digit < 4; ++digit) {
            *out++ = digit <= bytes ? kBase64Alphabet[(group >> (18 - 6 * digit)) & 0x3F] : '=';
        }
    }
    return out;
}

// Lenient: it skips white space and most punctuation, reads the marks between "0" and "z" as zero, and goes
// on after padding. `ok` is false for misplaced padding or an incomplete last group.
template <class Input, class Output>
Output Base64Decode(Input next, Input end, Output out, bool& ok) {
    ok = false;
    std::array<char, 4> digits{};
    size_t collected = 0;
    for (; next != end; ++next) {
        const char c = *next;
        if (c != '+' && c != '/' && (c < '0' || c > 'z')) continue;
        digits[collected++] = c;
        if (collected < digits.size()) continue;

        collected = 0;
        if (digits[0] == '=' || digits[1] == '=' || (digits[2] == '=' && digits[3] != '=')) return out;
        uint32_t group = 0;
        for (const char digit : digits) {
            const size_t value = kBase64Alphabet.find(digit);
            group = group << 6 | (value == kBase64Alphabet.npos ? 0 : value);
        }
        const int bytes = 3 - (digits[2] == '=') - (digits[3] == '=');
        for (int byte = 0; byte < bytes; ++byte) {
            *out++ = static_cast<char>(group >> (16 - 8 * byte));
        }
    }
    ok = collected == 0;
    return out;
}
