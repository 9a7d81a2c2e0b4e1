#include "util/zip/entry_name.h"

#include "platform/unicode.h"

namespace {

// Below 0x80 the code page is ASCII.
constexpr std::u16string_view kUpperHalf =
    u"ÇüéâäàåçêëèïîìÄÅ"        // 0x80
    u"ÉæÆôöòûùÿÖÜ¢£¥₧ƒ"        // 0x90
    u"áíóúñÑªº¿⌐¬½¼¡«»"        // 0xA0
    u"░▒▓│┤╡╢╖╕╣║╗╝╜╛┐"        // 0xB0
    u"└┴┬├─┼╞╟╚╔╩╦╠═╬╧"        // 0xC0
    u"╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"        // 0xD0
    u"αßΓπΣσµτΦΘΩδ∞φε∩"        // 0xE0
    u"≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0";  // 0xF0

static_assert(kUpperHalf.size() == 128);

}  // namespace

std::string entryNameText(std::string_view stored, bool isMarkedUtf8) {
    if (isMarkedUtf8 || platform::isValidUtf8(stored)) return std::string(stored);
    std::u16string text;
    for (const unsigned char byte : stored) {
        text += byte < 0x80 ? char16_t{byte} : kUpperHalf[byte - 0x80];
    }
    return platform::toUtf8(text).value_or(std::string(stored));
}
