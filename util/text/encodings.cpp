#define ZLIB_CONST
#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <iterator>

#include "platform/handles.h"
#include "platform/unicode.h"
#include "platform/uuid.h"
#include "util/log/log_hook.h"
#include "util/text/base64.h"
#include "util/text/string_utils.h"

namespace StringUtils {
namespace {

constexpr IXELUtils::LogHook kLog("StringUtils");

template <class Bytes>
bool decodeBase64(const char* text, int length, Bytes& out, const IXELUtils::LogHook& log) {
    if (!text || length == 0) {
        log.warn("Invalid arguments to utilDecodeBase64Data.");
        return false;
    }
    Bytes bytes;
    bool ok = false;
    Base64Decode(text, text + std::strlen(text), std::back_inserter(bytes), ok);
    if (!ok) {
        log.warn("Failed to decode from base 64.");
        return false;
    }
    out = std::move(bytes);
    return true;
}

// RFC 2396, section 2.3.
bool isUnreserved(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("-_.!~*'()").find(c) != std::string_view::npos;
}

// The byte that a leading "%XX" stands for.
bool readEscape(std::string_view text, unsigned char& byte) {
    if (text.size() < 3 || text[0] != '%') return false;
    return std::from_chars(text.data() + 1, text.data() + 3, byte, 16).ptr == text.data() + 3;
}

}  // namespace

std::string GUIDString() {
    return platform::newUuid();
}

bool GUIDString(std::string& out) {
    out = GUIDString();
    return true;
}

bool GUIDToBase64(std::string& guid, ixel::AbstractLogger* logger) {
    std::string digits = guid;
    std::erase_if(digits, [](char c) { return c == '{' || c == '}' || c == '-'; });
    std::string bytes;
    for (size_t at = 0; at < digits.size(); at += 2) {
        bytes += static_cast<char>(std::strtol(digits.substr(at, 2).c_str(), nullptr, 16));
    }

    std::string text;
    if (!EncodeDataInBase64(bytes.data(), static_cast<int>(bytes.size()), text)) {
        kLog.to(logger).warn("Failed to convert GUID to Base64");
        return false;
    }
    std::ranges::replace(text, '/', '_');
    std::ranges::replace(text, '+', '-');
    guid = text.substr(0, text.size() - std::strlen("=="));
    return true;
}

std::string ToHex(std::string_view bytes) {
    constexpr std::string_view kDigits = "0123456789abcdef";
    std::string text;
    for (const unsigned char byte : bytes) {
        text += {kDigits[byte >> 4], kDigits[byte & 0xF]};
    }
    return text;
}

bool EncodeDataInBase64(const char* data, int length, std::string& out, ixel::AbstractLogger* logger) {
    if (!data || length <= 0) {
        kLog.to(logger).warn("Invalid arguments to utilEncodeDataInBase64.");
        return false;
    }
    Base64Encode(data, data + length, std::back_inserter(out));
    return true;
}

bool DecodeBase64Data(const char* text, int length, std::string& out, ixel::AbstractLogger* logger) {
    return decodeBase64(text, length, out, kLog.to(logger));
}

bool DecodeBase64Data(const char* text, int length, std::vector<unsigned char>& out,
                      ixel::AbstractLogger* logger) {
    return decodeBase64(text, length, out, kLog.to(logger));
}

bool GetURLEncodedString(std::string& text) {
    if (!platform::isValidUtf8(text)) return false;
    std::string escaped;
    for (const char c : text) {
        if (isUnreserved(c)) {
            escaped += c;
        } else {
            escaped += StdStringFromStringWithFormat("%%%02X", static_cast<unsigned char>(c));
        }
    }
    text = std::move(escaped);
    return true;
}

bool GetURLDecodedString(std::string& text) {
    std::string plain;
    for (std::string_view rest = text; !rest.empty();) {
        if (unsigned char byte = 0; readEscape(rest, byte)) {
            plain += static_cast<char>(byte);
            rest.remove_prefix(3);
        } else {
            plain += rest[0] == '+' ? ' ' : rest[0];
            rest.remove_prefix(1);
        }
    }
    if (!platform::isValidUtf8(text) || !platform::isValidUtf8(plain)) return false;
    text = std::move(plain);
    return true;
}

bool GunzipString(std::string_view compressed, std::string& out) {
    constexpr int kGzipOnly = MAX_WBITS + 16;
    constexpr size_t kChunkSize = 64 * 1024;

    std::string plain;
    z_stream stream{};
    int status = compressed.empty() ? Z_STREAM_END : inflateInit2(&stream, kGzipOnly);
    const platform::ScopeGuard endStream([&] { inflateEnd(&stream); });
    while (status == Z_OK) {
        const std::string_view input = compressed.substr(stream.total_in, kChunkSize);
        stream.next_in = reinterpret_cast<const Bytef*>(input.data());
        stream.avail_in = static_cast<uInt>(input.size());
        plain.resize(stream.total_out + kChunkSize);
        stream.next_out = reinterpret_cast<Bytef*>(plain.data() + stream.total_out);
        stream.avail_out = kChunkSize;
        status = inflate(&stream, Z_SYNC_FLUSH);
    }
    plain.resize(status == Z_STREAM_END ? stream.total_out : 0);
    out = std::move(plain);
    return status == Z_STREAM_END;
}

}  // namespace StringUtils
