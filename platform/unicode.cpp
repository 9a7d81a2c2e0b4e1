#include "platform/unicode.h"

#include <utf8proc.h>

#include <cstdlib>

#include "platform/handles.h"

namespace platform {
namespace {

const utf8proc_uint8_t* bytesOf(std::string_view text) {
    return reinterpret_cast<const utf8proc_uint8_t*>(text.data());
}

}  // namespace

bool isValidUtf8(std::string_view text) {
    while (!text.empty()) {
        utf8proc_int32_t codePoint = 0;
        const utf8proc_ssize_t length = utf8proc_iterate(bytesOf(text), std::ssize(text), &codePoint);
        if (length < 0) return false;
        text.remove_prefix(length);
    }
    return true;
}

std::optional<std::string> composed(std::string_view text) {
    utf8proc_uint8_t* bytes = nullptr;
    const auto options = static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE);
    const utf8proc_ssize_t length = utf8proc_map(bytesOf(text), std::ssize(text), &bytes, options);
    const Handle<utf8proc_uint8_t, free> owner(bytes);
    if (length < 0) return std::nullopt;
    return std::string(bytes, bytes + length);
}

}  // namespace platform
