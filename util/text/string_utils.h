#pragma once

#include <compare>
#include <string>
#include <string_view>
#include <vector>

#include "nbtav/abstract_logger.h"

// Small text jobs. Strings are UTF-8, which is also the native form. Nothing here keeps state, and an
// out-parameter is untouched when a function answers false.
namespace StringUtils {

// --- Text forms. The native conversions are copies; a null text counts as empty.

bool NativeToUTF8(const char* in, std::string& out);
bool NativeToUTF8(const std::string& in, std::string& out);
inline std::string NativeToUTF8(const std::string& in) {
    return in;
}
inline bool UTF8ToNative(const char* in, std::string& out) {
    return NativeToUTF8(in, out);
}
inline bool UTF8ToNative(const std::string& in, std::string& out) {
    return NativeToUTF8(in, out);
}
inline std::string UTF8ToNative(const std::string& in) {
    return in;
}

// Normalization Form C. False for a text that is not UTF-8.
bool UTF8ToNFCNative(std::string_view in, std::string& out);

// Whether a code unit lies beyond Latin-1.
bool IsMultiByte(std::wstring_view text);

// --- Numbers. The leading number of a text counts, 0 if there is none; one too large is clamped.

int UTF8ToInt(const std::string& text);
inline int NativeStringToInt(const std::string& text) {
    return UTF8ToInt(text);
}
long UTF8ToLong(const std::string& text);

// Hexadecimal after "0x" or "0X".
long long NativeStringToLong(const std::string& text);
void* NativeStrToPtr(const std::string& text);

inline std::string IntToNativeString(int value) {
    return std::to_string(value);
}
inline std::string IntToUTF8(int value) {
    return std::to_string(value);
}
inline std::string LongToUTF8(long value) {
    return std::to_string(value);
}
bool LongToNativeString(long long value, std::string& out);
inline bool IntToNativeString(int value, std::string& out) {
    return LongToNativeString(value, out);
}
bool DoubleToNativeString(double value, std::string& out);
bool PtrToNativeStr(const void* value, std::string& out);

// --- Copying and formatting.

// Copies up to the source's terminating zero (`sourceLength` only has to be non-zero) and always
// terminates the destination. False if the copy had to be cut.
bool StringCopy(char* destination, int destinationSize, const char* source, int sourceLength,
                ixel::AbstractLogger* logger = nullptr);

// Cut at 4095 bytes.
[[gnu::format(printf, 1, 2)]] std::string StdStringFromStringWithFormat(const char* format, ...);

// "Error 2 No such file or directory".
inline constexpr int kCurrentErrno = -1;
std::string GetLastErrorString(int error = kCurrentErrno);

// --- Searching, splitting and case. An empty `from` or delimiter occurs nowhere.

// Left to right; inserted text is not searched again.
void Replace(std::string& text, std::string_view from, std::string_view to);
std::string StringFindAndReplace(std::string_view text, std::string_view from, std::string_view to);

// Keeps empty pieces; an empty text has none. The second form stores them in `out` and counts them.
std::vector<std::string> SplitStrings(std::string_view text, std::string_view delimiter);
int SplitStrings(std::vector<std::string>& out, std::string_view text, std::string_view delimiter);

// Splits at the first delimiter of the list that the rest of the text holds, and appends to `out`. A
// delimiter that ends the text gives no empty last piece. Returns the number appended.
int SplitStrings(std::vector<std::string>& out, std::string_view text,
                 const std::vector<std::string>& delimiters);

std::string CombineStrings(const std::vector<std::string>& parts, std::string_view separator);

// Without the leading and trailing bytes that occur in `characters`.
std::string Trim(std::string_view text, std::string_view characters);

// ASCII letters only, whatever the locale.
std::string ToLower(std::string_view text);
std::string ToUpper(std::string_view text);
bool EqualsIgnoringCase(std::string_view a, std::string_view b);

// --- Comma-separated lists.

// Appends `value` in single quotes, its own doubled.
std::string& AppendQuotedString(std::string& list, std::string_view value);

// Reads one item, less its leading blanks; "\," is a literal comma. Returns the position of the next
// item, or null after the last.
const char* StringFindNextLiteral(const char* position, std::string& item);

// --- Versions.

struct PackageVersion {
    int major = 0;
    int minor = 0;
    int build = 0;
    int revision = 0;

    // "10.2" is 10.2.0.0.
    static PackageVersion parse(std::string_view text);

    auto operator<=>(const PackageVersion&) const = default;
};

// Fields that the text lacks keep their values. Always true.
bool GetPackageVersionFromPackageVersionString(std::string_view text, PackageVersion& version);

// -1, 0 or 1.
int ComparePackageVersion(const PackageVersion& a, const PackageVersion& b);

// --- Encodings.

// A new GUID: 8-4-4-4-12 capital hexadecimal digits.
std::string GUIDString();
bool GUIDString(std::string& out);

// Replaces a GUID by its 22 characters of URL-safe Base64.
bool GUIDToBase64(std::string& guid, ixel::AbstractLogger* logger = nullptr);

// Two lower-case digits for each byte.
std::string ToHex(std::string_view bytes);

// Appends to `out`. False for no data.
bool EncodeDataInBase64(const char* data, int length, std::string& out,
                        ixel::AbstractLogger* logger = nullptr);

// Decodes up to the terminating zero (`length` only has to be non-zero), as leniently as Base64Decode.
bool DecodeBase64Data(const char* text, int length, std::string& out, ixel::AbstractLogger* logger = nullptr);
bool DecodeBase64Data(const char* text, int length, std::vector<unsigned char>& out,
                      ixel::AbstractLogger* logger = nullptr);

// Percent-escaping of a URL component, in place. Decoding reads "+" as a blank and keeps a "%" that
// starts no escape. False unless both the plain and the escaped text are UTF-8.
bool GetURLEncodedString(std::string& text);
bool GetURLDecodedString(std::string& text);

// False, with `out` empty, unless the data is a complete gzip member or empty.
bool GunzipString(std::string_view compressed, std::string& out);

// --- Perl regular expressions, searched anywhere in the text. A bad pattern gives false or "".

bool MatchRegularExpression(const std::string& pattern, const std::string& text, bool caseSensitive);
std::string ReplaceRegularExpression(const std::string& pattern, const std::string& text,
                                     const std::string& format, bool caseSensitive);

}  // namespace StringUtils
