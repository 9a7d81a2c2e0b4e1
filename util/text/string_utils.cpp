#include "util/text/string_utils.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/io.h"
#include "platform/unicode.h"
#include "util/log/log_hook.h"

namespace StringUtils {
namespace {

constexpr IXELUtils::LogHook kLog("StringUtils");
constexpr size_t npos = std::string_view::npos;

char lowered(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

char raised(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

size_t findIn(std::string_view text, std::string_view wanted) {
    return wanted.empty() ? npos : text.find(wanted);
}

}  // namespace

bool NativeToUTF8(const char* in, std::string& out) {
    out = in ? in : "";
    return true;
}

bool NativeToUTF8(const std::string& in, std::string& out) {
    out = in;
    return true;
}

bool UTF8ToNFCNative(std::string_view in, std::string& out) {
    auto composed = platform::composed(in);
    if (composed) out = std::move(*composed);
    return composed.has_value();
}

bool IsMultiByte(std::wstring_view text) {
    return std::ranges::any_of(text, [](wchar_t unit) { return static_cast<char32_t>(unit) > UCHAR_MAX; });
}

int UTF8ToInt(const std::string& text) {
    return static_cast<int>(std::clamp<long>(UTF8ToLong(text), INT_MIN, INT_MAX));
}

long UTF8ToLong(const std::string& text) {
    return std::strtol(text.c_str(), nullptr, 10);
}

long long NativeStringToLong(const std::string& text) {
    const bool hexadecimal = text.starts_with("0x") || text.starts_with("0X");
    return std::strtoll(text.c_str(), nullptr, hexadecimal ? 16 : 10);
}

void* NativeStrToPtr(const std::string& text) {
    return reinterpret_cast<void*>(NativeStringToLong(text));
}

bool LongToNativeString(long long value, std::string& out) {
    out = std::to_string(value);
    return true;
}

bool DoubleToNativeString(double value, std::string& out) {
    out = std::to_string(value);
    return true;
}

bool PtrToNativeStr(const void* value, std::string& out) {
    // Not "%p": this system's printf spells the null pointer "(nil)".
    out = StdStringFromStringWithFormat("0x%jx", reinterpret_cast<uintmax_t>(value));
    return true;
}

bool StringCopy(char* destination, int destinationSize, const char* source, int sourceLength,
                ixel::AbstractLogger* logger) {
    if (!destination || !source) {
        kLog.to(logger).warn("srcPtr or dstPtr is NULL");
        return false;
    }
    if (destinationSize <= 0 || sourceLength == 0) {
        kLog.to(logger).warn("destination or source length is zero");
        return false;
    }
    const size_t copied = strnlen(source, destinationSize - 1);
    std::memcpy(destination, source, copied);
    destination[copied] = '\0';
    if (source[copied] == '\0') return true;

    kLog.to(logger).warn("Failed to Copy SrcStr to DestStr, error: destination buffer is small");
    return false;
}

std::string StdStringFromStringWithFormat(const char* format, ...) {
    char text[4096] = "";
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    return text;
}

std::string GetLastErrorString(int error) {
    if (error == kCurrentErrno) error = errno;
    return "Error " + std::to_string(error) + " " + platform::errorText(error);
}

void Replace(std::string& text, std::string_view from, std::string_view to) {
    if (findIn(text, from) != npos) text = StringFindAndReplace(text, from, to);
}

std::string StringFindAndReplace(std::string_view text, std::string_view from, std::string_view to) {
    std::string result;
    for (size_t at; (at = findIn(text, from)) != npos; text.remove_prefix(at + from.size())) {
        result.append(text.substr(0, at)).append(to);
    }
    result.append(text);
    return result;
}

std::vector<std::string> SplitStrings(std::string_view text, std::string_view delimiter) {
    std::vector<std::string> pieces;
    if (text.empty()) return pieces;
    for (size_t at; (at = findIn(text, delimiter)) != npos; text.remove_prefix(at + delimiter.size())) {
        pieces.emplace_back(text.substr(0, at));
    }
    pieces.emplace_back(text);
    return pieces;
}

int SplitStrings(std::vector<std::string>& out, std::string_view text, std::string_view delimiter) {
    out = SplitStrings(text, delimiter);
    return static_cast<int>(out.size());
}

int SplitStrings(std::vector<std::string>& out, std::string_view text,
                 const std::vector<std::string>& delimiters) {
    // A delimiter that has stopped splitting cannot start again, since the rest only shrinks.
    const size_t before = out.size();
    for (const std::string& delimiter : delimiters) {
        for (size_t at; (at = findIn(text, delimiter)) != npos && at + delimiter.size() < text.size();) {
            out.emplace_back(text.substr(0, at));
            text.remove_prefix(at + delimiter.size());
        }
    }
    std::string_view last = text;
    for (const std::string& delimiter : delimiters) {
        if (const size_t at = findIn(text, delimiter); at != npos) last = text.substr(0, at);
    }
    out.emplace_back(last);
    return static_cast<int>(out.size() - before);
}

std::string CombineStrings(const std::vector<std::string>& parts, std::string_view separator) {
    std::string result;
    for (const std::string& part : parts) {
        if (&part != &parts.front()) result += separator;
        result += part;
    }
    return result;
}

std::string Trim(std::string_view text, std::string_view characters) {
    const size_t first = text.find_first_not_of(characters);
    if (first == npos) return {};
    return std::string(text.substr(first, text.find_last_not_of(characters) - first + 1));
}

std::string ToLower(std::string_view text) {
    std::string result(text);
    std::ranges::transform(result, result.begin(), lowered);
    return result;
}

std::string ToUpper(std::string_view text) {
    std::string result(text);
    std::ranges::transform(result, result.begin(), raised);
    return result;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, {}, lowered, lowered);
}

std::string& AppendQuotedString(std::string& list, std::string_view value) {
    const std::string quoted = "'" + StringFindAndReplace(value, "'", "''") + "'";
    if (!list.empty()) list += ',';
    return list += quoted;
}

const char* StringFindNextLiteral(const char* position, std::string& item) {
    item.clear();
    if (!position) return nullptr;

    for (position += std::strspn(position, " \t"); *position; ++position) {
        if (*position == ',') return position + 1;
        if (position[0] == '\\' && position[1] == '\\') continue;
        if (position[0] == '\\' && position[1] == ',') ++position;
        item += *position;
    }
    return nullptr;
}

PackageVersion PackageVersion::parse(std::string_view text) {
    PackageVersion version;
    GetPackageVersionFromPackageVersionString(text, version);
    return version;
}

bool GetPackageVersionFromPackageVersionString(std::string_view text, PackageVersion& version) {
    const std::vector<std::string> pieces = SplitStrings(text, ".");
    auto piece = pieces.begin();
    for (int* field : {&version.major, &version.minor, &version.build, &version.revision}) {
        if (piece != pieces.end()) *field = UTF8ToInt(*piece++);
    }
    return true;
}

int ComparePackageVersion(const PackageVersion& a, const PackageVersion& b) {
    return (a > b) - (a < b);
}

}  // namespace StringUtils
